#!/usr/bin/env bash
# Live TV on the real road under a 1280x720 Xvfb: the virtual tuner on two
# multiplexes of solid-colour services with teletext; a first start goes
# through the wizard and scans, a second one starts on live TV. Keys and
# clicks by xdotool: the picture, the bars, zapping within and across
# multiplexes, a typed channel number, the volume, teletext and back; then
# keys only, digits 500 ms apart: channel 12, a guide card's record, and
# the close question during that recording answered by Enter. On the way,
# a change of display mode to 1920x1080 and back (xrandr): the strip, its
# end arrows, the background and a zap's busy wheel take the new screen.
# Whole-screen shots land in the artifacts folder as live_*.png.
# live_tv_road_test.sh <OrvaneTV> <tsgen> <library folder> <built theme> <artifacts>
set -uo pipefail
program=$1 tsgen=$2 lib=$3 theme=$4 artifacts=$5
# The server's largest screen; the journey starts at 1280x720.
export XVFB_SCREEN=1920x1080x24
. "$(dirname "$0")/xvfb_session.sh"
command -v xdotool >/dev/null || { echo "xdotool missing (tools/setup.sh installs it)"; exit 77; }
command -v xrandr >/dev/null || { echo "xrandr missing (tools/setup.sh installs it)"; exit 77; }
# Xvfb offers its starting size only: 1280x720 is added as a mode.
xrandr --newmode 1280x720 74.25 1280 1390 1430 1650 720 725 730 750 &&
  xrandr --addmode screen 1280x720 && xrandr --output screen --mode 1280x720 ||
  { echo "FAIL: Xvfb did not change to 1280x720"; exit 1; }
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
"$(dirname "$0")/first_pass.sh" "$program" "$lib" "$theme" "$work/data" 6 || fail "the first pass failed"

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
# The mean "<r> <g> <b>" (0-255) of the region $2 (WxH+X+Y) of the picture $1.
region_rgb() {
  convert "$1" -crop "$2" +repage -format "%[fx:int(255*mean.r)] %[fx:int(255*mean.g)] %[fx:int(255*mean.b)]" info:
}
# True when the region $3 differs between the pictures $1 and $2 in more
# than ${4:-20} pixels.
region_differs() {
  convert "$1" -crop "$3" +repage "$work/region_a.png"
  convert "$2" -crop "$3" +repage "$work/region_b.png"
  ! same_picture "$work/region_a.png" "$work/region_b.png" "${4:-20}"
}
# True when the region $2 of the picture $1 is dark (each channel below 40).
region_dark() {
  local r g b
  read -r r g b <<<"$(region_rgb "$1" "$2")"
  [ "$r" -lt 40 ] && [ "$g" -lt 40 ] && [ "$b" -lt 40 ]
}
# Presses the key $1 and shoots live_$2.png once the overlay's region $3
# has changed and two shots in a row agree there (up to 30 s). A bar's
# clock may tick between two shots: a few hundred pixels may differ.
key_shot() {
  import -window root "$work/before.png"
  xdotool key "$1"
  settled_shot "$2" "$3" "$1"
}
# Clicks at $1,$2 and shoots live_$3.png as key_shot does for the region $4.
click_shot() {
  import -window root "$work/before.png"
  xdotool mousemove "$1" "$2" click 1
  settled_shot "$3" "$4" "a click at $1,$2"
}
# Shoots live_$1.png once the region $2 differs from before.png and has settled.
settled_shot() {
  local out="$artifacts/live_$1.png" begin=$SECONDS
  if ! wait_region_change "$out" "$2" "$work/before.png" 60; then
    fail "$1: nothing changed in $2 after $3"
    return
  fi
  while [ $((SECONDS - begin)) -lt 60 ]; do
    cp "$out" "$work/settling.png"
    import -window root "$out"
    region_differs "$out" "$work/settling.png" "$2" 400 || return 0
  done
  fail "$1: $2 did not settle after $3"
}
# Shoots into $1 until the region $2 differs from the picture $3 (up to $4 s).
wait_region_change() {
  local begin=$SECONDS
  while [ $((SECONDS - begin)) -lt "$4" ]; do
    import -window root "$1"
    region_differs "$1" "$3" "$2" && return 0
    sleep 0.1
  done
  return 1
}
# Shoots into $1 until the region $2 is dark (up to $3 s).
wait_region_dark() {
  local begin=$SECONDS
  while [ $((SECONDS - begin)) -lt "$3" ]; do
    import -window root "$1"
    region_dark "$1" "$2" && return 0
    sleep 0.1
  done
  return 1
}

# Where the overlays show on a 1280x720 screen.
strip=1280x40+0+680 control_bar=1280x80+0+640 view_bar=1280x80+0+0 volume_bar=64x360+608+180
card_area=560x500+700+120
# The volume bar's left margin, dark while the bar shows.
volume_edge=6x300+610+200
# The lower edge of the message box at the top left, just below the view bar.
message_edge=150x12+40+81
# The middle of the teletext page, centred over the picture.
page_middle=400x300+440+300

# The second start: live TV at once, on the first channel.
start_program second
wait_colour 1 120 || fail "channel 1's red is not at the centre ($(centre_of "$work/centre.png"))"
grep -q "Scanning started" "$log" && fail "the second start scanned again"
shot 1_start
key_shot Up 2_strip "$strip"
key_shot Up 3_control_bar "$control_bar"
key_shot Up 4_strip_again "$strip"
key_shot Down 5_view_bar "$view_bar"
region_dark "$artifacts/live_5_view_bar.png" "$message_edge" ||
  fail "the message box shows below the view bar ($(region_rgb "$artifacts/live_5_view_bar.png" "$message_edge"))"
xdotool key Down

# Zapping: PageUp within the multiplex, then across it; PageDown back.
zap() {  # <key> <channel> [shot]
  xdotool key "$1"
  # The limit only guards against a hang: a sanitizer build on two busy
  # cores is far slower than a viewer's 3 s; zap_bench measures real times.
  if wait_colour "$2" 60; then
    echo "$1 -> channel $2 in $took ms"
  else
    fail "$1: channel $2's colour did not reach the centre within 60 s ($(centre_of "$work/centre.png"))"
  fi
  if [ -n "${3:-}" ]; then shot "$3"; fi
}
zap Prior 2 6_zap_within
zap Prior 3
zap Prior 4 7_zap_across
zap Next 3
# A typed channel number, then horizontal wheel strokes on the picture.
xdotool key 5
wait_colour 5 60 || fail "the typed 5 did not play channel 5 ($(centre_of "$work/centre.png"))"
shot 8_typed_number
xdotool key 1
wait_colour 1 60 || fail "the typed 1 did not play channel 1"
xdotool mousemove 640 360 click 6
wait_colour 2 60 || fail "a wheel stroke to the right did not play the next channel"
xdotool mousemove 640 360 click 7
wait_colour 1 60 || fail "a wheel stroke to the left did not play the previous channel"

# Volume and teletext: the page covers the picture's middle, a typed page
# number changes its rows, a left click brings the picture back.
# The stored volume starts at 100: twelve steps down to 40, then one up.
for _ in $(seq 12); do xdotool key minus; done
wait_log "$log" "setVolume\(40\)" 60 || fail "twelve steps down from 100 did not reach 40"
key_shot plus 9_volume "$volume_bar"
wait_log "$log" "setVolume\(45\)" 60 || fail "+ at 40 did not give the player 45"
# The audio button, below the mute button: a card of the sound languages.
# The idle pointer may have hidden the bar: a right click at the centre
# brings it back in the same place.
xdotool mousemove 640 360 click 3
wait_region_dark "$work/volume_again.png" "$volume_edge" 60 || fail "a right click did not bring the volume bar back"
click_shot 640 472 9b_languages "$card_area"
# DOWN from "fin" to "swe", then OK: the player takes the Swedish track.
xdotool key Down Return
wait_log "$log" "changeAudioLanguage\(swe\): now swe" 60 || fail "the languages card did not switch the sound to swe"
shot 9c_swedish
xdotool key t
wait_log "$log" "toggleTeletext\(\): player running, shown 1" 60 || fail "t did not start teletext"
wait_region_dark "$artifacts/live_10_teletext.png" "$page_middle" 60 ||
  fail "no teletext page over the picture ($(region_rgb "$artifacts/live_10_teletext.png" "$page_middle"))"
# The page's clock ticks: only its rows below the header count.
page_text=800x80+240+62
# A viewer waits 2 s at most; the limit only guards against a hang (a
# sanitizer build on two busy cores renders pages slowly), the time is printed.
began=$(date +%s%N)
xdotool key --delay 500 1 0 1
if wait_region_change "$artifacts/live_11_teletext_101.png" "$page_text" "$artifacts/live_10_teletext.png" 60; then
  echo "1 0 1 -> page 101 in $(( ($(date +%s%N) - began) / 1000000 )) ms"
else
  fail "page 101 did not show within 60 s"
fi
region_dark "$artifacts/live_11_teletext_101.png" "$page_middle" || fail "the page left after 1, 0, 1"
xdotool mousemove 640 360 click 1
wait_colour 1 60 || fail "a left click did not leave teletext for the picture ($(centre_of "$work/centre.png"))"
shot 12_after_click
xdotool mousemove 640 360 click 6
wait_colour 2 60 || fail "a wheel stroke after teletext did not play the next channel"

# Keys only from here. Two digits at a viewer's pace make one number.
xdotool key --delay 500 1 2
wait_colour 12 60 || fail "1, 2 typed 500 ms apart did not play channel 12 ($(centre_of "$work/centre.png"))"
shot 13_channel_12

# A change of display mode while live TV plays: up to 1920x1080, then back.
# The program's debug log gives the strip's and the background's geometry
# as laid out after the change; the strip shows at the screen's bottom.
# Lines of the log after line $mark matching $1, the last one.
last_log_line() { tail -n "+$((mark + 1))" "$log" | grep -E -- "$1" | tail -n 1; }
# True when the rectangle WxH+X+Y $1 lies inside the screen $2x$3.
inside_screen() {
  local w h x y
  IFS='x+' read -r w h x y <<<"$1"
  [ -n "$y" ] && [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$2" ] && [ $((y + h)) -le "$3" ]
}
change_mode() { # <W> <H>
  mark=$(wc -l <"$log")
  xrandr --output screen --mode "$1x$2" || fail "xrandr did not change to $1x$2"
  wait_log_after "setScaleFromTheme\(\) - screen $1x$2" 60 || fail "the program did not take the $1x$2 screen"
}
wait_log_after() { # <expression> <seconds>
  local begin=$SECONDS
  while [ $((SECONDS - begin)) -lt "$(guard "$2")" ]; do
    [ -n "$(last_log_line "$1")" ] && return 0
    sleep 0.1
  done
  return 1
}
# The strip, shown by Up, at the bottom of the $1x$2 screen with both arrows
# on it; its shot is live_$3.png.
check_strip() {
  local line bar left right w h x y aw ah ax ay
  key_shot Up "$3" "$1x40+0+$(($2 - 40))"
  wait_log_after "strip $1x" 30 || fail "$1x$2: no strip as wide as the screen"
  line=$(last_log_line "strip $1x")
  read -r bar left right <<<"$(sed -E 's/.*strip ([^:]+): arrows ([^ ]+) and ([^ ]+).*/\1 \2 \3/' <<<"$line")"
  inside_screen "$bar" "$1" "$2" || fail "$1x$2: the strip at $bar leaves the screen"
  IFS='x+' read -r w h x y <<<"$bar"
  [ $((y + h)) -ge $(($2 - 2)) ] || fail "$1x$2: the strip at $bar is not at the bottom"
  IFS='x+' read -r aw ah ax ay <<<"$left"
  inside_screen "$left" "$1" "$2" && [ "$ax" -le $((x + 2)) ] && [ "$ay" -ge "$y" ] ||
    fail "$1x$2: the left arrow at $left is not at the strip's left end ($bar)"
  IFS='x+' read -r aw ah ax ay <<<"$right"
  inside_screen "$right" "$1" "$2" && [ $((ax + aw)) -ge $((x + w - 2)) ] && [ "$ay" -ge "$y" ] ||
    fail "$1x$2: the right arrow at $right is not at the strip's right end ($bar)"
  xdotool key BackSpace
}
# A zap's busy wheel on the background filling the $1x$2 screen.
check_background() {
  local line
  wait_log_after "background $1x$2: picture [1-9]" 30 || fail "$1x$2: no background picture laid out at the screen's size"
  line=$(last_log_line "background $1x$2: picture [1-9]")
  read -r picture wheel <<<"$(sed -E 's/.*picture ([0-9]+x[0-9]+) at ([0-9-]+),([0-9-]+), wheel ([0-9]+x[0-9]+) at ([0-9-]+),([0-9-]+).*/\1+\2+\3 \4+\5+\6/' <<<"$line")"
  [ "${picture%%+*}" = "$1x$2" ] && [ "${picture#*+}" = "0+0" ] ||
    fail "$1x$2: the background picture is $picture, not the whole screen"
  inside_screen "$wheel" "$1" "$2" || fail "$1x$2: the busy wheel at $wheel leaves the screen"
}
modes_began=$SECONDS
change_mode 1920 1080
check_strip 1920 1080 13b_strip_1920x1080
change_mode 1280 720
check_strip 1280 720 13c_strip_1280x720
zap Next 5
check_background 1280 720
zap Prior 12 13d_back_at_1280x720
echo "the display mode changes took $((SECONDS - modes_began)) s"
# The guide opens on the programme running now (a guide without a focused
# cell focuses one on DOWN); Return gives its card, whose third colour key
# records it: the recording starts at once.
open_card_of_programme_on_now "$log"
sleep 1
shot 14_guide_card
xdotool key b
wait_log "$log" "\[RecorderHandler\] timer [0-9]+ for $title" 30 || fail "the card's record did not reach the recorder"
wait_log "$log" "\[RecorderHandler\] recording .* started" 60 || fail "recording $title did not start"
xdotool key BackSpace BackSpace
# Escape asks whether to stop the recording and close; OK has the focus.
xdotool key Escape
wait_log "$log" "question: " 30 || fail "Escape during a recording asked nothing"
sleep 1
shot 15_close_question
xdotool key Return
wait_exit "$pid" 60
[ "$code" = 0 ] || fail "Enter at the close question: exit $code"
grep -q "CLOSE_ORVANE" "$log" || fail "Enter at the close question did not close"
grep -q "\[RecorderHandler\] recording .* ended" "$log" || fail "the close did not end recording $title"
cp "$log" "$artifacts/live_program.log"
[ "$failures" = 0 ] || { cat "$log"; exit 1; }
echo "PASS"
