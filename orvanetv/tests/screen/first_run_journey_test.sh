#!/usr/bin/env bash
# The first run as a user meets it, under a 1280x720 Xvfb: the program started
# as the run command starts it, with a fresh data folder and configuration;
# licence, about, the instructions, the country page, a scan with its card,
# the first channel playing; then a second start on that folder plays at once.
# Whole-screen shots land in the artifacts folder as journey_*.png.
# first_run_journey_test.sh <OrvaneTV> <zemta-tv-cli> <library folder> <built theme> <artifacts>
set -uo pipefail
program=$1 cli=$2 lib=$3 theme=$4 artifacts=$5
export XVFB_SCREEN=1280x720x24
. "$(dirname "$0")/xvfb_session.sh"
command -v xdotool >/dev/null || { echo "xdotool missing (tools/setup.sh installs it)"; exit 77; }

"$cli" --data "$work/data" --generate-only >/dev/null || { echo "FAIL: no multiplexes"; exit 1; }
export TUNEWELL_VTUNER="$work/data/vtuner"

# A theme copy whose start delay holds the "channels found" card in view.
cp -r "$theme" "$work/theme"
sed -i 's/^int:playback_start_delay:.*/int:playback_start_delay:3000/' "$work/theme/general.properties"

shot() { shoot_painted "$artifacts/journey_$1.png" || fail "$1: the screen is flat ($colours colours)"; }
# The playing channel's video surface may be a single colour.
plain_shot() { import -window root "$artifacts/journey_$1.png"; }
key() { xdotool key "$@"; sleep 0.7; }

"$program" -t "$work/theme" -d "$work/data" -l "$lib" >"$work/out.log" 2>&1 &
pid=$!
pids+=("$pid")
for _ in $(seq 300); do grep -q "^Broadcast Plugin" "$work/out.log" && break; sleep 0.1; done
sleep 2
shot 1_licence
key Return
shot 2_about
key Return
shot 3_instruction1
key Return Return Return Return
shot 4_instruction5
key Return
shot 5_country
key Prior
for i in 1 2 3; do sleep 1; shot "6_scanning_$i"; done
# The end card, held by the start delay, then the first channel.
for i in 1 2 3 4; do sleep 1; plain_shot "7_end_$i"; done
sleep 4
plain_shot 8_playing
kill "$pid"
wait_exit "$pid" 20

"$program" -t "$work/theme" -d "$work/data" -l "$lib" >"$work/out2.log" 2>&1 &
pid=$!
pids+=("$pid")
for _ in $(seq 300); do grep -q "^Broadcast Plugin" "$work/out2.log" && break; sleep 0.1; done
sleep 6
plain_shot 9_rerun
kill "$pid"
wait_exit "$pid" 20
[ "$failures" = 0 ] || { cat "$work/out.log"; exit 1; }
echo "PASS"
