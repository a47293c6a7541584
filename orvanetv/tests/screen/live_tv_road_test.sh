#!/usr/bin/env bash
# Live TV on the real road under a 1280x720 Xvfb: the virtual tuner on two
# multiplexes of solid-colour services with teletext; a first start goes
# through the wizard and scans, a second one starts on live TV. Keys and
# clicks by xdotool: the picture, the bars, zapping within and across
# multiplexes, a typed channel number, the volume, teletext and back.
# Whole-screen shots land in the artifacts folder as live_*.png.
# live_tv_road_test.sh <OrvaneTV> <tsgen> <library folder> <built theme> <artifacts>
set -uo pipefail
program=$1 tsgen=$2 lib=$3 theme=$4 artifacts=$5
export XVFB_SCREEN=1280x720x24
. "$(dirname "$0")/xvfb_session.sh"
command -v xdotool >/dev/null || { echo "xdotool missing (tools/setup.sh installs it)"; exit 77; }
command -v ffmpeg >/dev/null || { echo "ffmpeg missing (tools/setup.sh installs it)"; exit 77; }

"$(dirname "$0")/colour_multiplexes.sh" "$tsgen" "$work/vtuner" || { echo "FAIL: no multiplexes"; exit 1; }
export TUNEWELL_VTUNER="$work/vtuner"
export ORVANE_DEBUG=1
# A sanitizer build on a loaded machine shows the first frame late; the
# player would report the start as failed after its usual 5 s.
export ZEMTA_PLAYER_FIRST_FRAME_MS=60000

start_program() {
  "$program" -t "$theme" -d "$work/data" -l "$lib" >"$work/$1.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  log="$work/$1.log"
}
stop_program() {
  kill "$pid"
  wait_exit "$pid" 20
}

# The first start: the wizard and a scan.
"$(dirname "$0")/first_pass.sh" "$program" "$lib" "$theme" "$work/data" 5 || fail "the first pass failed"

channel_colour() { awk -v c="$1" '$1 == c { print $2, $3, $4 }' "$work/vtuner/colours"; }
# True when the centre of the screen shows the colour of channel $1.
centre_is() {
  local want r g b mean colours
  import -window root "$work/centre.png"
  read -r mean colours r g b <<<"$(centre_of "$work/centre.png")"
  want=($(channel_colour "$1"))
  [ $(( (r - want[0]) * (r - want[0]) + (g - want[1]) * (g - want[1]) + (b - want[2]) * (b - want[2]) )) -lt 4800 ]
}
# Waits up to $2 s for channel $1's colour at the centre; the time taken in $took (ms).
wait_colour() {
  local begin limit
  begin=$(date +%s%N)
  limit=$(( begin + $2 * 1000000000 ))
  while [ "$(date +%s%N)" -lt "$limit" ]; do
    if centre_is "$1"; then
      took=$(( ($(date +%s%N) - begin) / 1000000 ))
      return 0
    fi
  done
  took=-1
  return 1
}
shot() { import -window root "$artifacts/live_$1.png"; }
# Shots of the overlays after a key, looked at rather than asserted.
key_shot() {
  xdotool key "$1"
  sleep 1
  shot "$2"
}

# The second start: live TV at once, on the first channel.
start_program second
wait_colour 1 120 || fail "channel 1's red is not at the centre ($(centre_of "$work/centre.png"))"
grep -q "Scanning started" "$log" && fail "the second start scanned again"
shot 1_start
key_shot Up 2_strip
key_shot Up 3_control_bar
key_shot Up 4_strip_again
key_shot Down 5_view_bar
xdotool key Down

# Zapping: PageUp within the multiplex, then across it; PageDown back.
zap() {  # <key> <channel> [shot]
  xdotool key "$1"
  # A sanitizer build on a loaded machine is slower than a viewer's 3 s;
  # zap_bench measures the real times.
  if wait_colour "$2" 15; then
    echo "$1 -> channel $2 in $took ms"
  else
    fail "$1: channel $2's colour did not reach the centre within 15 s ($(centre_of "$work/centre.png"))"
  fi
  if [ -n "${3:-}" ]; then shot "$3"; fi
}
zap Prior 2 6_zap_within
zap Prior 3
zap Prior 4 7_zap_across
zap Next 3
# A typed channel number, then horizontal wheel strokes on the picture.
xdotool key 5
wait_colour 5 15 || fail "the typed 5 did not play channel 5 ($(centre_of "$work/centre.png"))"
shot 8_typed_number
xdotool key 1
wait_colour 1 15 || fail "the typed 1 did not play channel 1"
xdotool mousemove 640 360 click 6
wait_colour 2 15 || fail "a wheel stroke to the right did not play the next channel"
xdotool mousemove 640 360 click 7
wait_colour 1 15 || fail "a wheel stroke to the left did not play the previous channel"

# Volume and teletext.
key_shot plus 9_volume
key_shot t 10_teletext
xdotool key 1 0 1
sleep 2
shot 11_teletext_101
xdotool mousemove 640 360 click 1
sleep 1
shot 12_after_click

stop_program
[ "$failures" = 0 ] || { cat "$log"; exit 1; }
echo "PASS"
