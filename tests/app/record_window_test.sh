#!/usr/bin/env bash
# A game played in a real window (Xvfb, driven by xdotool: a run, a release
# for a pass, a pause and its end, a refused revive and the advert after it
# closed by a click) and recorded with --record replays headless to the very
# same report.
#   tests/app/record_window_test.sh ENDZONE_BINARY
set -euo pipefail
game=$1
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
dir=$(mktemp -d)
display=""
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
# A display of its own, so parallel tests never share one.
for n in $(seq 200 260); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 0.5
  if kill -0 "$xvfb_pid" 2>/dev/null; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "FAIL: no display could be started"; exit 1; }
export DISPLAY=$display

"$game" --scene Level1 --seed 5 --seconds 24 --ads on --data-dir "$dir/data" --record "$dir/rec.json" \
  --report "$dir/window.json" --log "$dir/log.txt" >"$dir/window.out" 2>&1 &
game_pid=$!
waitlog() {  # a log line to wait for, up to 20 s
  for _ in $(seq 100); do grep -q "$1" "$dir/log.txt" 2>/dev/null && return 0; sleep 0.2; done
  echo "FAIL: the window run never logged \"$1\""
  return 1
}
# Wait for the window, then play: hold and drag to run, turn, let go (a
# pass when a team-mate is marked), pause with Esc and go on; once tackled,
# answer the revive popup from the keyboard (Tab, Return) and close the advert
# that follows with a click on its button.
for _ in $(seq 50); do xdotool search --name Endzone >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1
xdotool mousemove 900 600 mousedown 1
sleep 0.2
xdotool mousemove 900 480
sleep 1
xdotool mousemove 700 500
sleep 0.6
xdotool mouseup 1
sleep 0.8
xdotool key Escape
sleep 0.8
xdotool key Escape
waitlog rvImpression
sleep 1
xdotool key Tab
sleep 0.3
xdotool key Return
# Which button the selection lands on depends on how far the popup had come
# when the key arrived: the interstitial after NO THANKS, or the video.
waitlog "interstitial opened\|rewarded video opened"
if grep -q "rewarded video opened" "$dir/log.txt"; then sleep 5.5; else sleep 2.5; fi
xdotool mousemove 640 530 click 1
waitlog "interstitial closed\|rewarded video closed"
wait "$game_pid" || { echo "FAIL: the window run failed:"; cat "$dir/window.out"; exit 1; }

grep -q '"key": *"Escape"' "$dir/rec.json" || { echo "FAIL: the recording has no Esc"; exit 1; }
grep -q '"overlay": *"close"' "$dir/rec.json" || { echo "FAIL: the recording has no press on the advert"; exit 1; }
"$game" --headless --input "$dir/rec.json" --report "$dir/replay.json" || { echo "FAIL: the replay failed"; exit 1; }
if ! cmp -s "$dir/window.json" "$dir/replay.json"; then
  echo "FAIL: the replay's report differs from the window's:"
  diff "$dir/window.json" "$dir/replay.json" || true
  exit 1
fi
echo "the window run and its replay: $(grep -c . "$dir/window.json") identical report lines"
