#!/usr/bin/env bash
# The controller over doubles under its own Xvfb (1280x1024): the playing
# service's colour fills the windowed window, channel keys change it after
# the start delay, f toggles the window mode, a key in the window is one
# action, Escape ends the program with 0.
# controller_test.sh <controller_probe> <theme> <artifacts>
set -uo pipefail
probe=$1 theme=$2 artifacts=$3
command -v Xvfb >/dev/null || { echo "Xvfb missing (tools/setup.sh installs it)"; exit 77; }
command -v xdotool >/dev/null || { echo "xdotool missing (tools/setup.sh installs it)"; exit 77; }
mkdir -p "$artifacts"

work=$(mktemp -d)
cleanup() {
  [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

"$probe" "$theme" >"$work/out.log" 2>&1 &
pid=$!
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
begin=$SECONDS code=timeout
while kill -0 "$pid" 2>/dev/null; do
  [ $((SECONDS - begin)) -ge 20 ] && break
  sleep 0.05
done
if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; code=$?; fi
pid=
[ "$code" = 0 ] || fail "Escape gave exit $code"
[ "$failures" = 0 ] || { cat "$work/out.log"; exit 1; }
echo "PASS"
