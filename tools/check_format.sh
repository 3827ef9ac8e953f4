#!/usr/bin/env bash
# Every C++ source is as clang-format (Debian's, with the repo's .clang-format)
# leaves it. Names the files that are not and fails; fix them with
#   clang-format -i FILE...
#
# Usage: tools/check_format.sh [root]   (the repository by default)
set -euo pipefail
cd "${1:-"$(dirname "$0")/.."}"
command -v clang-format >/dev/null || { echo "clang-format is not installed (Debian package clang-format)" >&2; exit 1; }

files=()
while IFS= read -r -d '' f; do files+=("${f#./}"); done < <(
  find . -path ./build -prune -o -path ./.git -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

# One run over all of them; each complaint starts with the file's name.
unformatted=$(clang-format --dry-run "${files[@]}" 2>&1 | grep -oE '^[^:]+:[0-9]+:[0-9]+: (warning|error):' |
  cut -d: -f1 | sort -u || true)
if [ -n "$unformatted" ]; then
  echo "Not formatted with the repo's .clang-format (run clang-format -i on them):" >&2
  sed 's/^/  /' <<< "$unformatted" >&2
  exit 1
fi
