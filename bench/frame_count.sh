#!/usr/bin/env bash
# Instructions a frame costs on llvmpipe, the machine's noise left out: each
# binary and scene is run under cachegrind for 10 and for 30 frames with all
# of llvmpipe's work on the one thread, and the difference is divided by 20.
# Runs are deterministic, so two builds compare to the million.
#
#   bench/frame_count.sh [BINARY ...]    (default build/rel/endzone)
#   SCENES="RenderDemo Level15" bench/frame_count.sh old/endzone new/endzone
set -euo pipefail
SCENES=${SCENES:-RenderDemo Level15}
[ $# -gt 0 ] || set -- build/rel/endzone
command -v valgrind >/dev/null || {
  echo "frame_count.sh: needs valgrind" >&2
  exit 2
}
for b in "$@"; do
  [ -x "$b" ] || {
    echo "frame_count.sh: $b: no such program" >&2
    exit 2
  }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

count() {  # binary scene frames -> instructions of the whole run
  local dir="$scratch/d$RANDOM$RANDOM" play=()
  mkdir -p "$dir"
  [ "$2" = RenderDemo ] || play=(--autopilot --ads off)
  # Mesa's disk cache would let one run skip a shader compile the other pays.
  env -u LP_NUM_THREADS MESA_SHADER_CACHE_DISABLE=true GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=0 \
    valgrind --tool=cachegrind --cache-sim=no --smc-check=all-non-file --cachegrind-out-file="$dir/cg" \
    "$1" --headless --scene "$2" --seed 1 "${play[@]}" --bench-frames "$3" --data-dir "$dir" \
    --events "$dir/ev.jsonl" >"$dir/out" 2>&1 || {
    echo "frame_count.sh: $1 --scene $2 failed: $(tail -1 "$dir/out")" >&2
    return 1
  }
  awk '/^summary:/ { print $2 }' "$dir/cg"
}

printf '%-11s %-34s %s\n' scene binary "M instructions a frame"
for scene in $SCENES; do
  for b in "$@"; do
    count "$b" "$scene" 10 >"$scratch/a" &
    count "$b" "$scene" 30 >"$scratch/b" &
    wait %1 && wait %2
    printf '%-11s %-34s %.1f\n' "$scene" "$b" "$(awk -v a="$(cat "$scratch/a")" -v b="$(cat "$scratch/b")" 'BEGIN { print (b - a) / 20 / 1e6 }')"
  done
done
