#!/usr/bin/env bash
# The streaming screens in use, under a 1280x720 Xvfb: OrvaneTV on the run
# command's arguments over the guide multiplex, with the build's plug-ins and
# the streaming ("YouTube") and social-media test plug-ins, inside a network
# namespace whose only interface is the loopback interface (Xvfb is reached
# by its socket file). The plug-ins' pictures come from a loopback server of
# the launcher. Live TV, the mode button to the playback screen, a search
# for "news", a clip playing under the control bar, its extras with
# recommenders and related videos, a related clip, back to live TV, Escape.
# Whole-screen shots land in the artifacts folder as streaming_*.png.
# streaming_journey_test.sh <OrvaneTV> <launcher> <zemta-tv-cli> <tsgen> <library folder>
#                           <test plug-in folder> <built theme> <artifacts>
set -uo pipefail
program=$1 launcher=$2 tvcli=$3 tsgen=$4 build_lib=$5 test_plugins=$6 theme=$7 artifacts=$8
export XVFB_SCREEN=1280x720x24
here=$(dirname "$0")
JOURNEY_PREFIX=streaming
. "$here/xvfb_session.sh"
command -v xdotool >/dev/null || { echo "xdotool missing (tools/setup.sh installs it)"; exit 77; }
. "$here/journey_support.sh"

record_in=150 record_for=20 remind_in=720
# Escape ends the program with leak checking on: a leak makes exit code 23.
leak_check_on
prepare_channels || exit 1

# The build's plug-ins and the two test plug-ins in a library folder of the
# journey's own: the test plug-ins never join the build's folder.
lib="$work/lib"
mkdir -p "$lib"
for entry in "$build_lib"/*; do ln -s "$entry" "$lib/"; done
cp "$test_plugins/streaming_youtube.so" "$test_plugins/social_test.so" "$lib/"

# The pictures the plug-ins name: clip previews and recommenders' faces.
served="$work/served"
mkdir -p "$served/preview" "$served/people"
picture() {  # <file> <size> <from colour> <to colour>
  convert -size "$2" "gradient:$3-$4" -fill white -draw "circle 50%,50% 50%,30%" "$1" 2>/dev/null ||
    convert -size "$2" "gradient:$3-$4" "$1"
}
i=0
for colours in "#d04020 #401008" "#2060d0 #081840" "#20a040 #083010" "#c0a020 #403008"; do
  i=$((i + 1))
  picture "$served/preview/news$i.png" 320x240 $colours
done
i=0
for colours in "#8040c0 #201030" "#20a0a0 #082828" "#c04080 #301020"; do
  i=$((i + 1))
  picture "$served/preview/related$i.png" 320x240 $colours
done
picture "$served/people/alice.png" 64x64 "#f0a0a0" "#a02020"
picture "$served/people/bob.png" 64x64 "#a0c0f0" "#2040a0"
expected_pictures=(/preview/news1.png /preview/news2.png /preview/news3.png /preview/news4.png
  /preview/related1.png /preview/related2.png /preview/related3.png /people/alice.png /people/bob.png)

# The program inside the launcher's namespace; $pid is the launcher, which
# ends with the program's exit code.
start_program() {
  ORVANE_DEBUG=1 "$launcher" "$served" "$work/requests.log" "$work/program.pid" -- \
    "$program" -t "$theme" -d "$work/data" -l "$lib" >"$work/out.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 100); do [ -s "$work/program.pid" ] && break; sleep 0.1; done
  [ -s "$work/program.pid" ] && pids+=("$(cat "$work/program.pid")")
}
# Every shot settles first: the screens animate in.
settled() {
  shoot_settled "$artifacts/streaming_$1.png" || fail "$1: the screen did not settle"
}

start_program
wait_log "notifyPlayer\(1, 0\)" 120 || fatal "live TV did not start"
grep -q "^network: loopback-only namespace" "$work/out.log" ||
  echo "NOTE: $(grep -m1 '^network:' "$work/out.log")"

# Each step's keys, then its shot once the screen has changed from the
# last shot and the overlays had time to slide in (a moving picture or a
# running position never settles).
previous=""
step() {  # <shot> <keys...>
  local name=$1 begin=$SECONDS shot="$artifacts/streaming_$1.png"
  shift
  [ $# = 0 ] || key "$@"
  while [ $((SECONDS - begin)) -lt 45 ]; do
    import -window root "$work/now.png"
    [ -z "$previous" ] || ! same_picture "$work/now.png" "$previous" 2000 && break
    sleep 0.3
  done
  sleep 1.5
  # The test pattern alone has seven colours.
  if [ -n "${pattern_only:-}" ]; then import -window root "$shot"; else
    shoot_painted "$shot" || fail "$name: the screen is flat"; fi
  [ -z "$previous" ] || ! same_picture "$shot" "$previous" 2000 || fail "$name: the screen did not change"
  previous=$shot
}
# A step whose card shows for a while only (a start's card): its shot once
# the screen has settled on a new picture, with the card when the shots
# catch it. On a busy machine the card may be gone first: a settled screen
# without it stands when the command $2 says the picture plays (the test
# pattern alone is flat); the next step then compares with nothing.
settled_card_step() {  # <shot> <command>
  local shot="$artifacts/streaming_$1.png" now="$work/card_now.png" last="$work/card_last.png" begin=$SECONDS limit
  limit=$(guard 45)
  rm -f "$last"
  while [ $((SECONDS - begin)) -lt "$limit" ]; do
    import -window root "$now"
    if [ -f "$last" ] && same_picture "$now" "$last" && { [ -z "$previous" ] || ! same_picture "$now" "$previous" 2000; }; then
      if [ "$(identify -format %k "$now")" -gt 16 ]; then
        cp "$now" "$shot"; previous=$shot; return 0
      fi
      if eval "$2"; then
        echo "$1: the card had gone before the screen settled; the picture alone is shot"
        cp "$now" "$shot"; previous=""; return 0
      fi
    fi
    cp "$now" "$last"
    sleep 0.3
  done
  cp "$now" "$shot"
  fail "$1: the screen did not settle on a new picture"
}
logged_since_key() { tail -n +"$((log_mark + 1))" "$work/out.log" | grep -qE -- "$1"; }
# Waits until the screen's row $1 is the test pattern's colour bars.
wait_pattern() {  # <row>
  local begin=$SECONDS limit
  limit=$(guard 60)
  while [ $((SECONDS - begin)) -lt "$limit" ]; do
    import -window root "$work/pattern.png"
    [ "$(bar_share "$work/pattern.png" "$1")" -ge 90 ] && return 0
    sleep 0.3
  done
  return 1
}
# The share of the test pattern's colour bars in the picture $1's row $2.
bar_share() {
  convert "$1" -crop "1280x1+0+$2" +repage -depth 8 txt:- 2>/dev/null | awk -F'[(),]' 'NR > 1 {
    r = $3 + 0; g = $4 + 0; b = $5 + 0
    full = (r > 240 || r < 15) && (g > 240 || g < 15) && (b > 240 || b < 15) && (r + g + b > 0)
    n++; if (full) k++ } END { print int(100 * k / n) }'
}

# 1. Live TV's view bar, the mode button (left of the guide button): the
# playback screen with the no-clip notice.
step 0_view_bar Down
step 1_noclip Left Return
! wait_log "playerStarted\(true\)" 3 || fail "1: a clip started before any was chosen"

# 2. The view bar's search button (left of the guide button), "news"; the
# results with their preview pictures.
step 2a_search Down Left Return
mark_log
xdotool type --delay 80 news
step 2b_results Return

# 3. The search left the focus on the first result: Return plays it, its
# test pattern shows; UP shows the results in the strip, UP the control
# bar with the position advancing.
key Return
wait_log "playerStarted\(true\)" 60 || fail "the clip did not start"
step 3a_strip Up
# The strip may slide in before the clip's first picture: wait for it.
[ "$(bar_share "$previous" 200)" -ge 90 ] || wait_pattern 200 || fail "3a: no test pattern in the video widget"
# The bars hide after some seconds without a key; a busy machine may take
# longer than that over the strip's shot: show it again, as a person would.
if tail -n +"$((log_mark + 1))" "$work/out.log" | grep -q "bars hidden: no input"; then
  echo "NOTE: 3a: the strip hid before the next key; shown again"
  key Up
  sleep 1
fi
step 3b_control_bar Up
advancing=no
convert "$previous" -crop 1280x160+0+560 +repage "$work/bar_then.png"
for _ in $(seq "$(guard 20)"); do
  import -window root -crop 1280x160+0+560 +repage "$work/bar_now.png"
  same_picture "$work/bar_now.png" "$work/bar_then.png" && { sleep 0.5; continue; }
  advancing=yes
  break
done
[ "$advancing" = yes ] || fail "3b: the position does not advance"

# 4. With the bars away, the clip card; its extras button (a click) opens
# the clip view with preview, texts and recommenders; RIGHT the related
# videos and their strip; the preview plays the related clip.
key BackSpace
step 4a_card Return
click_extras() { mark_log; xdotool mousemove 929 510 click 1; }
click_extras
step 4b_extras
# The related search's clips in page and strip.
wait_log "slot_relatedContentUpdated\(\) - [1-9][0-9]* related clips" 60 || fail "4b: no related clips"
key Right
# The related search answers later: its first clip's preview lights up.
for _ in $(seq 100); do
  read -r lit _ <<<"$(import -window root -crop 320x240+109+86 +repage -format "%[fx:int(100*mean)] %k" info:)"
  [ "${lit:-0}" -ge 10 ] && break
  sleep 0.3
done
step 4c_related
# Tab gives the strip the keys; Return plays the clip the page shows. Its
# card shows as the clip starts (for a while only: the shot waits for the
# start, not for the picture); then its test pattern.
key Tab Return
wait_log "playerStarted\(true\)" 60 || fail "the related clip did not start"
settled_card_step 4d_related_plays '[ "$(bar_share "$now" 100)" -ge 90 ]'
wait_pattern 100 || fail "4d: the related clip's test pattern is not shown"

# 5. Back, the related-content card by the green key and Back again, the
# mode button to live TV, Escape.
pattern_only=1 step 5a_back BackSpace
[ "$(bar_share "$previous" 200)" -ge 90 ] || wait_pattern 200 || fail "5a: the related clip's test pattern is not shown"
# The green key: the related-content card over the clip; Back closes it.
step 5a_related_card v
key BackSpace
# The channel's card shows as live TV starts (for a while only: the shot
# waits for the start, not for the picture).
key Down Left Left Return
wait_log "startPlay\(\): " 60 || fail "5b: live TV was not started"
settled_card_step 5b_live_tv 'logged_since_key "notifyPlayer\(1, 0\)"'
wait_log "notifyPlayer\(1, 0\)" 60 || fail "5b: live TV did not play again"
finish_program
cp "$work/out.log" "$artifacts/streaming_program.log"
cp "$work/requests.log" "$artifacts/streaming_requests.log" 2>/dev/null

# Every picture the plug-ins named was asked of the test server, and it
# was asked for nothing else.
for path in "${expected_pictures[@]}"; do
  grep -q "^GET $path served$" "$work/requests.log" 2>/dev/null || fail "no request for $path"
done
grep -v " served$" "$work/requests.log" 2>/dev/null | sed 's/^/unexpected request: /'
grep -qv " served$" "$work/requests.log" 2>/dev/null && fail "requests outside the served pictures"
[ "$failures" = 0 ] || { tail -n 200 "$work/out.log"; exit 1; }
echo "PASS"
