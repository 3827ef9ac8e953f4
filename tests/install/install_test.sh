#!/usr/bin/env bash
# Installs the built game as a user would (cmake --install into a prefix,
# and the .deb CPack makes, unpacked into a scratch root) and runs each from
# a folder of its own: it must find its scenes and assets beside itself.
#   tests/install/install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

run_installed() {  # binary, where its content must come from
  local bin=$1 content=$2 where="$scratch/elsewhere"
  mkdir -p "$where"
  (cd "$where" && "$bin" --headless --seconds 5 --log log.txt --report report.json) ||
    { echo "FAIL: $bin exited with $?"; return 1; }
  grep -q "Content: scenes and assets from $content" "$where/log.txt" ||
    { echo "FAIL: $bin did not take its content from $content:"; grep Content "$where/log.txt"; return 1; }
  grep -q '"scene": "Level1"' "$where/report.json" || { echo "FAIL: $bin did not reach Level1"; return 1; }
  rm -rf "$where"
}

prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/endzone share/endzone/scenes/build.json share/applications/endzone.desktop \
  share/icons/hicolor/scalable/apps/endzone.svg; do
  [ -e "$prefix/$f" ] || { echo "FAIL: the install has no $f"; exit 1; }
done
run_installed "$prefix/bin/endzone" "$prefix/share/endzone"

(cd "$build" && cpack -G DEB -B "$scratch/deb" >/dev/null)
deb=$(ls "$scratch"/deb/endzone_*.deb)
dpkg-deb --field "$deb" Depends | grep -q libbullet || { echo "FAIL: the .deb does not depend on Bullet"; exit 1; }
dpkg-deb -x "$deb" "$scratch/root"
run_installed "$scratch/root/usr/bin/endzone" "$scratch/root/usr/share/endzone"
echo "installed and ran: $prefix and $(basename "$deb")"
