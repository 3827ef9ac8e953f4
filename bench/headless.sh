#!/usr/bin/env bash
# The headless game's speed: game seconds per wall second of a level played
# by the autopilot on one core. Start-up and the first seconds are taken out
# by timing a short and a long run of the same level and using the
# difference. Several binaries are run in turns (A B A B ...), so the noise of
# a shared machine falls on all of them alike.
#
#   bench/headless.sh [BINARY ...]    (default build/rel/endzone)
#   REPS=7 CPU=12 SCENE=Level15 FROM=2 TO=22 bench/headless.sh old/endzone new/endzone
#
# AWAKE=1 plays the level with every chaser an active ragdoll from the first
# step (the scene flag rawAutoKick, set in a scratch copy of the content), so
# level 14 has all its 16 ragdolls awake (level 15: 20). CHASERS=N adds
# chasers to the level's own, up to N, in rows of eight from 10 units past
# the start (CHASERS=128 AWAKE=1: 128 awake chasers).
#
# WINDOW=S times the whole run instead, from start-up to TO seconds, and
# each S-second window of game time in it (a run to the window's end less a
# run to its start: the runs are deterministic), each run's fastest time
# taken, as a window is a tenth of a run and the noise is not:
#   WINDOW=5 TO=60 REPS=3 CPU=5 bench/headless.sh old/endzone new/endzone
set -euo pipefail
REPS=${REPS:-5}
CPU=${CPU:-0}
SCENE=${SCENE:-Level15}
FROM=${FROM:-2}
TO=${TO:-22}
[ $# -gt 0 ] || set -- build/rel/endzone
for b in "$@"; do
  [ -x "$b" ] || {
    echo "headless.sh: $b: no such program" >&2
    exit 2
  }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$(cd "$(dirname "$0")/.." && pwd)
content=()
if [ "${AWAKE:-0}" = 1 ] || [ -n "${CHASERS:-}" ]; then
  mkdir -p "$scratch/content/scenes"
  ln -s "$root/assets" "$scratch/content/assets"
  for f in "$root"/scenes/*; do ln -s "$f" "$scratch/content/scenes/"; done
  rm "$scratch/content/scenes/$SCENE.json"
  # The level gets its own group set-up: the shipped one with rawAutoKick.
  python3 - "$root/scenes" "$SCENE" "$scratch/content/scenes/$SCENE.json" "${AWAKE:-0}" "${CHASERS:-0}" <<'PY'
import json, sys
scenes, name, out, awake, chasers = sys.argv[1:]
level = json.load(open(f"{scenes}/{name}.json"))
if awake == "1":
    main = json.load(open(f"{scenes}/MainScene.json"))
    groups = next(o for o in main["objects"] if o.get("name") == "GroupSetup")
    groups["components"] = [c for c in groups["components"] if c["type"] == "GroupSetupController"]
    groups["components"][0].update({"C": True, "D": True, "E": True, "rawAutoKick": True})
    level["objects"].insert(0, groups)
# CHASERS=N: the level's chasers and more like them, up to N, in rows of
# eight across the field from 10 units past the start to the finish.
have = [o for o in level["objects"] if o.get("prefab") == "Chaser"]
start = next(o for o in level["objects"] if o.get("id") == "player")["position"][2]
for i in range(len(have), int(chasers)):
    k = i - len(have)
    level["objects"].append({"prefab": "Chaser", "name": f"Extra{k}", "rotation": [0, 180, 0],
                             "position": [-10.5 + 3 * (k % 8), 0, start + 10 + 3 * (k // 8)]})
json.dump(level, open(out, "w"), indent=1)
PY
  content=(--content "$scratch/content")
fi

run() {  # binary seconds -> wall seconds
  local dir="$scratch/d$RANDOM"
  mkdir -p "$dir"
  local t0 t1
  t0=$(date +%s.%N)
  taskset -c "$CPU" "$1" "${content[@]}" --headless --scene "$SCENE" --seed 1 --autopilot --ads off --mute --seconds "$2" \
    --data-dir "$dir" --events "$dir/ev.jsonl" >/dev/null 2>"$scratch/err" || {
    echo "headless.sh: $1 failed: $(head -1 "$scratch/err")" >&2
    exit 1
  }
  t1=$(date +%s.%N)
  rm -rf "$dir"
  echo "$t1 - $t0" | bc -l
}

if [ -n "${WINDOW:-}" ]; then
  ends=$(awk -v w="$WINDOW" -v t="$TO" 'BEGIN { if (w <= 0) exit 1; for (s = w; s < t - 1e-9; s += w) print s; print t }') || {
    echo "headless.sh: WINDOW=$WINDOW: give a window in game seconds above 0" >&2
    exit 2
  }
  for ((r = 0; r < REPS; ++r)); do
    for ((i = 1; i <= $#; ++i)); do
      b=${!i}
      echo "$i 0 $(run "$b" 0.0001)" >>"$scratch/windows"
      for e in $ends; do echo "$i $e $(run "$b" "$e")" >>"$scratch/windows"; done
    done
  done
  echo "$SCENE$([ -n "${CHASERS:-}" ] && echo " with ${CHASERS} chasers")$([ "${AWAKE:-0}" = 1 ] && echo ", every chaser awake,") to ${TO} s of game time in ${WINDOW} s windows, autopilot, seed 1, core $CPU, fastest of $REPS runs"
  echo "x real time (game s / wall s): the whole run with start-up (min median max), then each window (its end in game s), the slowest"
  for ((i = 1; i <= $#; ++i)); do
    awk -v i="$i" -v to="$TO" -v name="${!i}" '
      $1 == i { n[$2]++; w[$2, n[$2]] = $3; if (!($2 in seen)) { seen[$2] = 1; order[++k] = $2 } }
      function fastest(key,   j, m) {
        m = w[key, 1]; for (j = 2; j <= n[key]; ++j) if (w[key, j] < m) m = w[key, j]
        return m
      }
      END {
        m = n[order[k]]; for (j = 1; j <= m; ++j) all[j] = to / w[order[k], j]
        for (p = 1; p <= m; ++p) for (q = p + 1; q <= m; ++q) if (all[q] < all[p]) { t = all[p]; all[p] = all[q]; all[q] = t }
        line = sprintf("%-40s whole %.1f %.1f %.1f  |", name, all[1], all[int((m + 1) / 2)], all[m])
        slow = 1e30
        for (j = 2; j <= k; ++j) {
          d = fastest(order[j]) - fastest(order[j - 1])
          if (d <= 0) { line = line sprintf(" %g:-", order[j]); continue }  # inside the noise
          x = (order[j] - order[j - 1]) / d
          line = line sprintf(" %g:%.0f", order[j], x)
          if (x < slow) { slow = x; at = order[j] }
        }
        print line sprintf("  | slowest %.1f (to %g s)", slow, at)
      }' "$scratch/windows"
  done
  exit 0
fi

for ((r = 0; r < REPS; ++r)); do
  for ((i = 1; i <= $#; ++i)); do
    b=${!i}
    short=$(run "$b" "$FROM")
    long=$(run "$b" "$TO")
    echo "$i $(echo "($TO - $FROM) / ($long - $short)" | bc -l) $short" >>"$scratch/times"
  done
done

echo "$SCENE$([ -n "${CHASERS:-}" ] && echo " with ${CHASERS} chasers")$([ "${AWAKE:-0}" = 1 ] && echo ", every chaser awake,") from ${FROM} s to ${TO} s of game time, autopilot, seed 1, core $CPU, $REPS runs each"
echo "x real time (game s / wall s): min median max;  start-up and first ${FROM} s (wall s): median"
for ((i = 1; i <= $#; ++i)); do
  awk -v i="$i" '$1 == i { print $2 }' "$scratch/times" | sort -g >"$scratch/x"
  awk -v i="$i" '$1 == i { print $3 }' "$scratch/times" | sort -g >"$scratch/s"
  n=$(wc -l <"$scratch/x")
  printf '%-40s %6.1f %6.1f %6.1f   %.3f\n' "${!i}" "$(head -1 "$scratch/x")" \
    "$(sed -n "$(((n + 1) / 2))p" "$scratch/x")" "$(tail -1 "$scratch/x")" "$(sed -n "$(((n + 1) / 2))p" "$scratch/s")"
done
