#!/usr/bin/env bash
# The first run as a user meets it, under a 1280x720 Xvfb: the program started
# as the run command starts it, with a fresh data folder and configuration;
# licence, about, the instructions, the country page, a scan with its card,
# the first channel's moving test picture; then a second start on that folder
# plays at once. Whole-screen shots land in the artifacts folder as journey_*.png.
# first_run_journey_test.sh <OrvaneTV> <zemta-tv-cli> <library folder> <built theme> <artifacts>
set -uo pipefail
program=$1 cli=$2 lib=$3 theme=$4 artifacts=$5
export XVFB_SCREEN=1280x720x24
. "$(dirname "$0")/xvfb_session.sh"
command -v xdotool >/dev/null || { echo "xdotool missing (tools/setup.sh installs it)"; exit 77; }

"$cli" --data "$work/data" --generate-only >/dev/null || { echo "FAIL: no multiplexes"; exit 1; }
export TUNEWELL_VTUNER="$work/data/vtuner"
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

"$program" -t "$work/theme" -d "$work/data" -l "$lib" >"$work/out.log" 2>&1 &
pid=$!
pids+=("$pid")
wait_log "$work/out.log" "^Broadcast Plugin" 120 || fail "the broadcast plug-in did not load"
page 1_licence
xdotool key Return
page 2_about
xdotool key Return
page 3_instruction1
xdotool key Return Return Return Return
page 4_instruction5
xdotool key Return
page 5_country
xdotool key Prior
wait_log "$work/out.log" "Scanning started" 30 || fail "no scan started"
# Three shots while the scan reports, each after a further report.
for i in 1 2 3; do
  reports=$(count_lines "$work/out.log" "slot_scanStatusUpdate")
  for _ in $(seq 100); do
    [ "$(count_lines "$work/out.log" "slot_scanStatusUpdate")" -gt "$reports" ] && break
    grep -q "Scan ended" "$work/out.log" && break
    sleep 0.1
  done
  shoot_painted "$artifacts/journey_6_scanning_$i.png" || fail "6_scanning_$i: the screen is flat ($colours colours)"
done
# The end card, held by the start delay, then the first channel.
wait_log "$work/out.log" "Scan ended \(complete\), 7 channels found" 120 || fail "the scan did not find 7 channels"
# At once: a loaded machine may reach the end of the start delay soon.
shoot_painted "$artifacts/journey_7_end.png" || fail "7_end: the screen is flat"
# The first service carries the test picture: moving, colourful, not black.
shoot_moving "$artifacts/journey_8_playing.png" 90 || fail "8_playing: no moving picture at the centre ($(centre_of "$artifacts/journey_8_playing.png"))"
# The second start must find the first one gone, or it hands over to it and
# ends; a sanitizer build on a loaded machine may take a while to close.
kill "$pid"
wait_exit "$pid" 120
[ "$code" = timeout ] && fail "the first start had not ended 120 s after its kill"

"$program" -t "$work/theme" -d "$work/data" -l "$lib" >"$work/out2.log" 2>&1 &
pid=$!
pids+=("$pid")
shoot_moving "$artifacts/journey_9_rerun.png" 120 || fail "9_rerun: no moving picture ($(centre_of "$artifacts/journey_9_rerun.png"))"
grep -q "Scanning started" "$work/out2.log" && fail "the rerun scanned again"
kill "$pid"
wait_exit "$pid" 20
[ "$failures" = 0 ] || { cat "$work/out.log"; echo "--- the second start:"; cat "$work/out2.log"; exit 1; }
echo "PASS"
