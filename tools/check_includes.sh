#!/usr/bin/env bash
# The engine/game boundary, checked on the sources: game code (flow/ player/
# characters/ ui/ props/ sound/) includes only the engine's public headers
# (platform/*.h), other game headers and the standard library, never an
# engine sub-header or a third-party header; the app (app/) keeps to the same
# rule and may include game headers too. Prints one line per wrong include
# and fails.
#
# Usage: tools/check_includes.sh [root]   (the repository by default)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

game_dirs=(flow player characters ui props sound)
# C headers the code may use besides the C++ standard library's.
system_headers='malloc\.h|unistd\.h|fcntl\.h|spawn\.h|sys/(types|wait)\.h'

status=0
fail() {
  echo "$1: $2" >&2
  status=1
}

check() {  # file, what it may include in quotes (an extended regex)
  local file=$1 quoted=$2 line n header
  while IFS= read -r line; do
    n=${line%%:*}
    line=${line#*:}
    if [[ $line =~ \#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      header=${BASH_REMATCH[1]}
      [[ $header =~ ^($quoted)$ ]] ||
        fail "$file:$n" "includes \"$header\": not the engine's public API (platform/*.h) nor a header of its own layer"
    elif [[ $line =~ \#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
      header=${BASH_REMATCH[1]}
      [[ $header =~ ^([a-z_]+|$system_headers)$ ]] ||
        fail "$file:$n" "includes <$header>, a third-party header: only the engine uses those"
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
}

game_headers="($(IFS='|'; echo "${game_dirs[*]}"))/[A-Za-z0-9_/]+\.h"
for dir in "${game_dirs[@]}"; do
  [ -d "$dir" ] || continue
  while IFS= read -r f; do
    check "$f" "platform/[a-z_]+\.h|$game_headers"
  done < <(find "$dir" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
done
if [ -d app ]; then
  while IFS= read -r f; do
    check "$f" "platform/[a-z_]+\.h|$game_headers|app/[a-z_]+\.h"
  done < <(find app -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
fi

[ $status -eq 0 ] || echo "Game code reaches inside the engine; add what it needs to a platform/*.h header." >&2
exit $status
