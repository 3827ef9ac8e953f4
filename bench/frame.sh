#!/usr/bin/env bash
# Frame times at 1280x720 on llvmpipe, pinned to the given cores: each
# binary, scene, output (off-screen EGL, or a window under Xvfb) and llvmpipe
# thread count ("auto": LP_NUM_THREADS left unset) in turns, so the noise of a shared machine falls on all of
# them alike. Prints min/median/max over the runs of each figure's p99 and p50.
#
#   bench/frame.sh [BINARY ...]    (default build/rel/endzone)
#   REPS=5 CORES=13,14 THREADS="2 3 auto" SCENES="RenderDemo Level15" OUTPUTS="egl xvfb" \
#     bench/frame.sh old/endzone new/endzone
set -euo pipefail
REPS=${REPS:-5}
CORES=${CORES:-0,1}
THREADS=${THREADS:-2}
SCENES=${SCENES:-RenderDemo Level15}
OUTPUTS=${OUTPUTS:-egl}
FRAMES=${FRAMES:-300}
[ $# -gt 0 ] || set -- build/rel/endzone
for b in "$@"; do
  [ -x "$b" ] || {
    echo "frame.sh: $b: no such program" >&2
    exit 2
  }
done
scratch=$(mktemp -d)
xpid=
cleanup() {
  [ -z "$xpid" ] || kill "$xpid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
if [[ " $OUTPUTS " == *" xvfb "* ]]; then
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  sleep 1
fi

run() {  # binary scene output threads -> "p50 p99"
  local dir="$scratch/d$RANDOM" mode=(--headless) out
  mkdir -p "$dir"
  [ "$3" = egl ] || mode=(--mute)
  # A level is played by the autopilot, so the frames hold a running game.
  local play=()
  [ "$2" = RenderDemo ] || play=(--autopilot --ads off)
  # "auto" leaves LP_NUM_THREADS unset: the binary's (or Mesa's) own choice.
  local threads=(LP_NUM_THREADS="$4")
  [ "$4" = auto ] && threads=()
  out=$(env -u LP_NUM_THREADS DISPLAY=${display:-} GALLIUM_DRIVER=llvmpipe "${threads[@]}" taskset -c "$CORES" "$1" "${mode[@]}" \
    --scene "$2" --seed 1 "${play[@]}" --bench-frames "$FRAMES" --data-dir "$dir" --events "$dir/ev.jsonl" 2>&1) || {
    echo "frame.sh: $1 --scene $2 ($3) failed: $(echo "$out" | tail -1)" >&2
    exit 1
  }
  rm -rf "$dir"
  echo "$out" | awk '/bench: frame ms/ { for (i = 1; i <= NF; ++i) { if ($i == "p50") a = $(i + 1); if ($i == "p99") b = $(i + 1) } print a, b }'
}

for ((r = 0; r < REPS; ++r)); do
  for scene in $SCENES; do
    for output in $OUTPUTS; do
      for threads in $THREADS; do
        for ((i = 1; i <= $#; ++i)); do
          echo "$scene $output $threads $i $(run "${!i}" "$scene" "$output" "$threads")" >>"$scratch/times"
        done
      done
    done
  done
done

stat() {  # column -> "min median max"
  sort -g | awk '{ v[NR] = $1 } END { printf "%6.2f %6.2f %6.2f", v[1], v[int((NR + 1) / 2)], v[NR] }'
}
echo "frame ms at 1280x720, llvmpipe on cores $CORES, $FRAMES frames, $REPS runs each"
printf '%-11s %-5s %-3s %-34s %-22s %s\n' scene out thr binary "p99 min/median/max" "p50 min/median/max"
for scene in $SCENES; do
  for output in $OUTPUTS; do
    for threads in $THREADS; do
      for ((i = 1; i <= $#; ++i)); do
        sel() { awk -v s="$scene" -v o="$output" -v t="$threads" -v i="$i" -v c="$1" \
          '$1 == s && $2 == o && $3 == t && $4 == i { print $c }' "$scratch/times"; }
        printf '%-11s %-5s %-3s %-34s %s   %s\n' "$scene" "$output" "$threads" "${!i}" "$(sel 6 | stat)" "$(sel 5 | stat)"
      done
    done
  done
done
