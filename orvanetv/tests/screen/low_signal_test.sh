#!/usr/bin/env bash
# A weak signal on a machine without a battery, under a 1280x720 Xvfb: the
# virtual tuner reports 30 % on the colour multiplexes, the first start
# scans at that level, the second plays channel 1. The reception card must
# come once the signal warning's delay has passed after the channel's
# start; a battery card must never come. Then kill -TERM during a
# recording ends it and closes. Shots: low_signal_*.png.
# low_signal_test.sh <OrvaneTV> <tsgen> <library folder> <built theme> <artifacts>
set -uo pipefail
program=$1 tsgen=$2 lib=$3 theme=$4 artifacts=$5
export XVFB_SCREEN=1280x720x24
. "$(dirname "$0")/xvfb_session.sh"
command -v xdotool >/dev/null || { echo "xdotool missing (tools/setup.sh installs it)"; exit 77; }
command -v ffmpeg >/dev/null || { echo "ffmpeg missing (tools/setup.sh installs it)"; exit 77; }

"$(dirname "$0")/colour_multiplexes.sh" "$tsgen" "$work/vtuner" 30 || { echo "FAIL: no multiplexes"; exit 1; }
export TUNEWELL_VTUNER="$work/vtuner"
export ORVANE_DEBUG=1
export ZEMTA_PLAYER_FIRST_FRAME_MS=60000
# An empty power-supply folder: a machine without a battery.
mkdir -p "$work/power_supply"
export VIMBAL_POWER_SUPPLY_ROOT="$work/power_supply"

"$(dirname "$0")/first_pass.sh" "$program" "$lib" "$theme" "$work/data" 6 || fail "the scan at 30 % failed"

log="$work/second.log"
"$program" -t "$theme" -d "$work/data" -l "$lib" >"$log" 2>&1 &
pid=$!
pids+=("$pid")
wait_log "$log" "playerStarted\(true\)" 120 || fail "channel 1 did not start"
wait_picture 60 || fail "no picture on channel 1"
import -window root "$artifacts/low_signal_1_playing.png"

# The notice is logged as the card is asked for. The warning's delay counts
# from the latest of the play asked for, the channel's start and the first
# picture (a busy machine may show the picture seconds after the start);
# each is logged as "signal warning waits". The card comes with the first
# signal report after the delay.
delay_to_notice() {
  awk '/signal warning waits/ { from = $1 } /notice Reception/ { print $1 - from; exit }' "$log"
}
if wait_log "$log" "notice Reception" 60; then
  shoot_settled "$artifacts/low_signal_2_card.png" "$artifacts/low_signal_1_playing.png" ||
    fail "the screen did not settle with the reception card"
  after=$(delay_to_notice)
  echo "reception card $after ms after the latest moment the delay counts from"
  [ "$after" -ge 10000 ] || fail "the reception card came before the warning delay ($after ms)"
  [ "$after" -le $(( 10000 + $(guard 6) * 1000 )) ] || fail "the reception card came late ($after ms)"
else
  fail "no reception card within 60 s of the channel's start"
fi
# A battery level of 0 would have brought its card within the reports
# before the reception card: it has no delay.
grep -q "notice Battery" "$log" && fail "a battery card without a battery"
grep -c "notice Reception" "$log" | grep -qx 1 || fail "the reception card came more than once"

# kill -TERM during a recording (the guide card's record of the programme
# running now) ends the recording and closes the catalogue: exit 0.
open_card_of_programme_on_now "$log"
xdotool key b
wait_log "$log" "\[RecorderHandler\] recording .* started" 60 || fail "recording $title did not start"
kill -TERM "$pid"
wait_exit "$pid" 60
echo "kill -TERM during a recording -> exit $code"
[ "$code" = 0 ] || fail "kill -TERM during a recording gave exit $code"
grep -q "terminate requested" "$log" || fail "the signal did not reach the controller"
grep -q "\[RecorderHandler\] recording .* ended" "$log" || fail "kill -TERM did not end recording $title"
grep -q "quit()" "$log" || fail "the catalogue was not closed"
cp "$log" "$artifacts/low_signal_program.log"
[ "$failures" = 0 ] || { tail -60 "$log"; exit 1; }
echo "PASS"
