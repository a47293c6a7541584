#!/usr/bin/env bash
# The first run as a user meets it, under a 1280x720 Xvfb: the program started
# as the run command starts it, with a fresh data folder and configuration;
# licence, about, the instructions, the country page continued by Return, a
# scan with its card and the names it finds, the first channel's moving test
# picture, teletext page 100 of a broadcast-shaped carousel; a rescan from
# the settings stopped by keys and one run to its end; then a second start on
# that folder plays at once. The channel numbers the strip shows stay the
# same after each rescan, after OK in the settings and after the second
# start. Whole-screen shots land in the artifacts folder as journey_*.png.
# first_run_journey_test.sh <OrvaneTV> <zemta-tv-cli> <tsgen> <library folder> <built theme> <artifacts>
set -uo pipefail
program=$1 cli=$2 tsgen=$3 lib=$4 theme=$5 artifacts=$6
export XVFB_SCREEN=1280x720x24
. "$(dirname "$0")/xvfb_session.sh"
command -v xdotool >/dev/null || { echo "xdotool missing (tools/setup.sh installs it)"; exit 77; }
command -v ffmpeg >/dev/null || { echo "ffmpeg missing (tools/setup.sh installs it)"; exit 77; }

"$cli" --data "$work/data" --generate-only >/dev/null || { echo "FAIL: no multiplexes"; exit 1; }
tuner="$work/data/vtuner"
# Beside the generated multiplexes, two made elsewhere. At 498 MHz one by
# ffmpeg alone: PAT, PMT and SDT, no NIT and no guide (fixed options, the
# same bytes on every run).
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=352x288:rate=25 \
  -f lavfi -i sine=frequency=600:sample_rate=48000 -t 10 -map 0:v -map 1:a \
  -c:v mpeg2video -g 12 -b:v 400k -c:a mp2 -b:a 64k -ac 1 -metadata:s:a:0 language=fin \
  -streamid 0:0x101 -streamid 1:0x102 -mpegts_service_id 0x401 -mpegts_original_network_id 0x2ff1 \
  -mpegts_transport_stream_id 4 -metadata service_name="Film Kanava" -metadata service_provider="Elsewhere" \
  -fflags +bitexact -flags:v +bitexact -flags:a +bitexact -f mpegts "$work/film.ts" &&
  cp "$work/film.ts" "$tuner/498000.ts" || { echo "FAIL: ffmpeg made no multiplex"; exit 1; }
# At 506 MHz teletext as broadcasters send it (serial mode, rows in data
# units 0x02 and 0x03, time-filling headers), beside the film's picture.
{
  printf 'base_time = %d\nbitrate = 2000000\nduration_ms = 10000\nloop = 1\nlocal_time_offset = 60\ncountry = FIN\n' "$(date +%s)"
  printf 'network id=0x3101 name="Teksti Verkko" onid=0x20f6 tsid=5 frequency=506000000 bandwidth=8\n'
  printf 'service id=0x501 pmt=0x510 type=1 name="Teksti Kanava" provider="Elsewhere" lcn=8\n'
  printf 'stream type=mpeg2 pid=0x511 tag=1 source="%s" source_pid=0x101\n' "$work/film.ts"
  printf 'stream type=mpa pid=0x512 tag=2 lang=fin source="%s" source_pid=0x102\n' "$work/film.ts"
  printf 'stream type=teletext pid=0x513 tag=3 lang=fin page=0x100\n'
  printf 'teletext pid=0x513 initial_page=100 broadcast=1\n'
  printf 'page number=100 header="TEKSTI-TV" row1="Teksti Kanava" row3="101 Uutiset" row5="Rows sent in serial mode"\n'
  printf 'page number=101 header="TEKSTI-TV" row1="Uutiset" row3="Nothing happened today"\n'
} >"$work/teletext.txt"
"$tsgen" -d "$work/teletext.txt" -o "$tuner/506000.ts" >/dev/null || { echo "FAIL: no teletext multiplex"; exit 1; }
export TUNEWELL_VTUNER="$tuner"
# The log lines the steps wait for.
export ORVANE_DEBUG=1
# A sanitizer build on a loaded machine shows the first frame late; the
# player would report the start as failed after its usual 5 s.
export ZEMTA_PLAYER_FIRST_FRAME_MS=60000

# A theme copy whose start delay holds the "channels found" card in view.
cp -r "$theme" "$work/theme"
sed -i 's/^int:playback_start_delay:.*/int:playback_start_delay:3000/' "$work/theme/general.properties"

# Each page is shot once it has settled and differs from the one before.
previous=""
page() {
  shoot_settled "$artifacts/journey_$1.png" "$previous" || fail "$1: the screen did not change and settle"
  previous="$artifacts/journey_$1.png"
}
count_lines() { grep -cE -- "$2" "$1" 2>/dev/null; }
# Lines of the running program's log from the key pressed last on.
log="$work/out.log"
mark=0
key() { mark=$(wc -l <"$log"); xdotool key "$@"; }
since_key() { tail -n +"$((mark + 1))" "$log"; }
# Waits up to $2 s for a line matching $1 written since the last key; ends
# at once, with the end of the log, when the program has died.
wait_new() {
  local begin=$SECONDS limit
  limit=$(guard "${2:-30}")
  while [ $((SECONDS - begin)) -lt "$limit" ]; do
    since_key | grep -qE -- "$1" && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      since_key | grep -qE -- "$1" && return 0
      echo "The program ($pid) has ended; the end of its log:"
      tail -n 40 "$log"
      return 1
    fi
    sleep 0.1
  done
  return 1
}
# Shoots into $1 until the region $rows is lit and two shots in a row
# agree there (up to 60 s).
shoot_rows_settled() {
  local begin=$SECONDS limit
  limit=$(guard 60)
  rm -f "$work/rows_last.png"
  while [ $((SECONDS - begin)) -lt "$limit" ]; do
    import -window root "$1"
    convert "$1" -crop "$rows" +repage "$work/rows_now.png"
    if [ "$(convert "$work/rows_now.png" -format "%[fx:int(1000*mean)]" info:)" -ge 10 ]; then
      [ -f "$work/rows_last.png" ] && same_picture "$work/rows_now.png" "$work/rows_last.png" && return 0
      cp "$work/rows_now.png" "$work/rows_last.png"
    fi
    sleep 0.3
  done
  return 1
}
# Opens the settings on their first tab; a key while the screen is busy
# may be lost.
open_settings() {
  local _
  for _ in 1 2 3 4; do
    key s
    wait_new "settings: tabs [0-9]+ shown" 20 && return 0
  done
  fail "s did not open the settings"
  return 1
}
# The channel numbers the strip's tiles showed last: "1 Zemta One | ...".
strip_numbers() { grep -o "strip tiles: .*" "$log" | tail -n1 | cut -d' ' -f3-; }
# The strip again, after a start or a scan: the same numbers as before.
numbers_kept() {
  local now _
  # A key while the screen changes may be lost: Up again.
  for _ in 1 2 3; do
    key Up
    wait_new "strip tiles: " 20 && break
  done
  since_key | grep -q "strip tiles: " || { fail "$1: Up showed no strip tiles"; return; }
  now=$(strip_numbers)
  [ "$now" = "$numbers" ] || fail "$1: the strip shows '$now', not '$numbers'"
  key BackSpace
}

"$program" -t "$work/theme" -d "$work/data" -l "$lib" >"$log" 2>&1 &
pid=$!
pids+=("$pid")
journey_began=$SECONDS
wait_log "$log" "^Broadcast Plugin" 120 || fail "the broadcast plug-in did not load"
page 1_licence
xdotool key Return
page 2_about
xdotool key Return
page 3_instruction1
xdotool key Return Return Return Return
page 4_instruction5
xdotool key Return
page 5_country
# Return on the chosen country continues, as the instructions say.
xdotool key Return
wait_log "$log" "Scanning started" 30 || fail "Return on the country page started no scan"
# Three shots while the scan reports, each after a further report.
for i in 1 2 3; do
  reports=$(count_lines "$log" "slot_scanStatusUpdate")
  for _ in $(seq 100); do
    [ "$(count_lines "$log" "slot_scanStatusUpdate")" -gt "$reports" ] && break
    grep -q "Scan ended" "$log" && break
    sleep 0.1
  done
  shoot_painted "$artifacts/journey_6_scanning_$i.png" || fail "6_scanning_$i: the screen is flat ($colours colours)"
done
# The end card, held by the start delay, then the first channel.
wait_log "$log" "Scan ended \(complete\), 9 channels found" 120 || fail "the scan did not find 9 channels"
# At once: a loaded machine may reach the end of the start delay soon.
shoot_painted "$artifacts/journey_7_end.png" || fail "7_end: the screen is flat"
# The card named what it found, the services without a NIT among them.
for name in "Zemta One" "Film Kanava" "Teksti Kanava"; do
  grep -q "scan card names: .*$name" "$log" || fail "the scan card never named $name"
done
# The first service carries the test picture: moving, colourful, not black.
shoot_moving "$artifacts/journey_8_playing.png" 90 || fail "8_playing: no moving picture at the centre ($(centre_of "$artifacts/journey_8_playing.png"))"
scan_done=$SECONDS

# The broadcaster's numbers on the strip; the ffmpeg-made service has none.
key Up
wait_new "strip tiles: " 60 || fail "Up showed no strip tiles"
numbers=$(strip_numbers)
echo "channel numbers: $numbers"
[[ "$numbers" == "1 Zemta One | 2 Zemta Two HD | "*"8 Teksti Kanava"* ]] || fail "the strip shows '$numbers'"
[[ "$numbers" == *"Film Kanava"* ]] || fail "the strip has no Film Kanava: '$numbers'"
key BackSpace

# Teletext of the broadcast-shaped carousel: 8 plays its service, T shows
# page 100 with its header and rows.
key 8
wait_new "startPlay\(\): Teksti Kanava" 60 || fail "8 did not play Teksti Kanava"
key t
wait_new "toggleTeletext\(\): player running, shown 1" 60 || fail "t did not start teletext"
# The rows below the header, on the page's black: the clock in the header
# ticks and the picture moves beside the page.
rows=820x140+230+62
shoot_rows_settled "$artifacts/journey_10_teletext_100.png" || fail "10_teletext_100: the page's rows did not settle"
lit=$(convert "$artifacts/journey_10_teletext_100.png" -crop "$rows" +repage -format "%[fx:int(1000*mean)]" info:)
[ "$lit" -ge 10 ] || fail "10_teletext_100: page 100 shows no rows (lit $lit of 1000)"
key t
wait_new "toggleTeletext\(\): player running, shown 0" 60 || fail "t again did not leave teletext"
teletext_done=$SECONDS

# A rescan from the settings' television tab: Tab to the channel search
# button, space presses it; Return on the scan card's Stop stops it. The
# stopped scan keeps the channel list.
open_search_button() {
  local _
  open_settings || return 1
  # The television tab by its title (the settings may open on the tab
  # shown last).
  mark=$(wc -l <"$log")
  xdotool mousemove 469 117 click 1
  wait_new "tab 2 shown" 10
  for _ in $(seq 12); do
    key Tab
    wait_new "settings focus Search channels" 3 && return 0
  done
  fail "the focus did not reach the search button"
  return 1
}
open_search_button
shoot_settled "$artifacts/journey_11_settings_search.png" || fail "11_settings_search: not settled"
key space
wait_new "Scanning started" 60 || fail "the search button started no scan"
wait_new "slot_scanStatusUpdate" 60 || fail "the rescan reported nothing"
shoot_painted "$artifacts/journey_12_rescan.png" || fail "12_rescan: the screen is flat"
key Return
wait_new "canceling discover\(\)" 30 || fail "Return on the scan card did not stop the scan"
wait_new "Scanning stopped|Scan ended" 60 || fail "the stopped scan did not end"
stopped_at=$mark
shoot_painted "$artifacts/journey_13_stopped.png" || fail "13_stopped: the screen is flat"
wait_new "notifyPlayer\(1, 0\)" 120 || fail "live TV did not come back after the stopped rescan"
numbers_kept "after the stopped rescan"
# Reports on their way at Stop still belong to the stopped scan.
tail -n +"$((stopped_at + 1))" "$log" | grep -q "Scan ended (complete)" && fail "the stopped scan was announced complete"

# A rescan run to its end finds the same channels under the same numbers.
open_search_button
key space
wait_new "Scanning started" 60 || fail "the search button started no second scan"
wait_new "Scan ended \(complete\), 9 channels found" 180 || fail "the second rescan did not find 9 channels"
shoot_painted "$artifacts/journey_14_rescan_end.png" || fail "14_rescan_end: the screen is flat"
wait_new "notifyPlayer\(1, 0\)" 120 || fail "live TV did not come back after the rescan"
numbers_kept "after the completed rescan"

# OK in the settings keeps every number.
open_settings
mark=$(wc -l <"$log")
xdotool mousemove 1063 38 click 1
wait_new "slot_saveSettings" 30 || fail "OK did not save the settings"
numbers_kept "after OK in the settings"
rescans_done=$SECONDS

# The second start must find the first one gone, or it hands over to it and
# ends; a sanitizer build on a loaded machine may take a while to close.
kill "$pid"
wait_exit "$pid" 120
[ "$code" = timeout ] && fail "the first start had not ended 120 s after its kill"
grep -qE "ERROR: AddressSanitizer|runtime error:|Segmentation fault" "$log" && fail "the first start reported a fault"

mv "$log" "$work/first.log"
"$program" -t "$work/theme" -d "$work/data" -l "$lib" >"$log" 2>&1 &
pid=$!
pids+=("$pid")
mark=0
shoot_moving "$artifacts/journey_9_rerun.png" 120 || fail "9_rerun: no moving picture ($(centre_of "$artifacts/journey_9_rerun.png"))"
grep -q "Scanning started" "$log" && fail "the rerun scanned again"
numbers_kept "after the second start"
kill "$pid"
wait_exit "$pid" 20
echo "steps: first scan $((scan_done - journey_began)) s, teletext $((teletext_done - scan_done)) s," \
  "rescans and OK $((rescans_done - teletext_done)) s, second start $((SECONDS - rescans_done)) s"
[ "$failures" = 0 ] || { cat "$work/first.log"; echo "--- the second start:"; cat "$log"; exit 1; }
echo "PASS"
