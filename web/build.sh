#!/usr/bin/env bash
# Builds the game for the browser into build/web/site (index.html,
# endzone.js, endzone.wasm, endzone.data): installs Debian's emscripten and
# what the libraries' sources need, builds the libraries once (cached in
# build/web/libs), then the game.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/web"
source "$root/tools/deps.sh"
endzone_install_deps web
export NODE_PATH=/usr/share/nodejs EMSDK_PYTHON=/usr/bin/python3
"$root/web/build_libs.sh" "$out/libs"
if [ ! -f "$out/game/build.ninja" ]; then
  emcmake cmake -S "$root/web" -B "$out/game" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
if ! cmake --build "$out/game" --target endzone >"$out/build.log" 2>&1; then
  grep -m 20 -E 'error|FAILED' "$out/build.log" >&2 || tail -20 "$out/build.log" >&2
  echo "web/build.sh: the game did not build (the whole log: $out/build.log)" >&2
  exit 1
fi
mkdir -p "$out/site"
for f in endzone.js endzone.wasm endzone.data; do cp -p "$out/game/$f" "$out/site/$f"; done
cp -p "$root/web/index.html" "$out/site/index.html"
