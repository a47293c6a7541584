#!/usr/bin/env bash
# The controller over doubles under its own Xvfb (1280x1024): the playing
# service's colour fills the windowed window, channel keys change it after
# the start delay, f toggles the window mode, a key in the window is one
# action, Escape ends the program with 0.
# controller_test.sh <controller_probe> <theme> <artifacts>
set -uo pipefail
probe=$1 theme=$2 artifacts=$3
. "$(dirname "$0")/xvfb_session.sh"
leak_check_on
command -v xdotool >/dev/null || { echo "xdotool missing (tools/setup.sh installs it)"; exit 77; }

"$probe" "$theme" >"$work/out.log" 2>&1 &
pid=$!
pids+=("$pid")
# Waits (up to 20 s) for a line matching $1 in the probe's output.
wait_line() {
  for _ in $(seq 200); do grep -qE "$1" "$work/out.log" && return 0; sleep 0.1; done
  return 1
}
colour_of() { grep -E "^colour $1 " "$work/out.log" | awk '{print $3}'; }
# The colour of one screen pixel, as #RRGGBB.
pixel() { import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -oE '#[0-9A-F]{6}' | head -n1; }
# The position of the mapped 640x480 window, "x y".
window_at() {
  for _ in $(seq 100); do
    local found
    found=$(xwininfo -root -tree 2>/dev/null | grep -oE '640x480\+[0-9]+\+[0-9]+' | head -n1)
    [ -n "$found" ] && { echo "$found" | awk -F+ '{print $2, $3}'; return 0; }
    sleep 0.1
  done
  return 1
}

wait_line "^play One" || fail "the first service did not start"
xdotool key f
wait_line "^windowed 1" || fail "f did not switch to the window"
if read -r wx wy < <(window_at); then
  cx=$((wx + 320)) cy=$((wy + 240))
  sleep 1
  import -window root "$artifacts/orvanetv_controller_windowed.png"
  [ "$(pixel $cx $cy)" = "$(colour_of One)" ] || fail "window shows $(pixel $cx $cy), not One's $(colour_of One)"

  # Two quick steps: only the second channel starts, after the delay.
  xdotool key Prior Prior
  wait_line "^play Three" || fail "no start after the channel keys"
  grep -q "^play Two" "$work/out.log" && fail "the first of two quick steps started too"
  sleep 0.5
  [ "$(pixel $cx $cy)" = "$(colour_of Three)" ] || fail "window shows $(pixel $cx $cy), not Three's colour"

  # A key typed into the window is one action.
  xdotool key XF86AudioRaiseVolume
  wait_line "^volume 55" || fail "the volume key did not act"
  sleep 0.5
  [ "$(grep -c '^volume' "$work/out.log")" = 1 ] || fail "one key gave $(grep -c '^volume' "$work/out.log") actions"
else
  fail "no 640x480 window"
fi

# Back to full screen once the toggle guard has run out.
sleep 1.2
xdotool key f
wait_line "^windowed 0" || fail "still windowed after the second f"

xdotool key Escape
begin=$SECONDS
wait_exit "$pid" 20
[ "$code" = 0 ] || fail "Escape gave exit $code"
[ "$failures" = 0 ] || { cat "$work/out.log"; exit 1; }
echo "PASS"
