#!/usr/bin/env bash
# The programme guide on the real road, under a 1280x720 Xvfb: OrvaneTV on
# the run command's arguments over a generated multiplex with two days of
# guide, channels scanned ahead by the command-line client. Live TV starts,
# the guide key opens the guide over it at the current service with the
# block of now on top, Escape ends the program cleanly. Whole-screen shots
# land in the artifacts folder as guide_*.png.
# guide_journey_test.sh <OrvaneTV> <zemta-tv-cli> <tsgen> <library folder> <built theme> <artifacts>
set -uo pipefail
program=$1 tvcli=$2 tsgen=$3 lib=$4 theme=$5 artifacts=$6
export XVFB_SCREEN=1280x720x24
here=$(dirname "$0")
JOURNEY_PREFIX=guide
. "$here/xvfb_session.sh"
leak_check_on
. "$here/journey_support.sh"

record_in=${RECORD_IN:-150} record_for=20 remind_in=${REMIND_IN:-720}
prepare_channels || exit 1

# Waits (up to 30 s) for the first header cell's blue on screen.
guide_painted() {
  local rgb
  for _ in $(seq 60); do
    rgb=$(import -window root -crop 1x1+140+100 -depth 8 txt:- 2>/dev/null | grep -oE '\([0-9]+,[0-9]+,[0-9]+' | tr -d '(')
    IFS=, read -r r g b <<<"$rgb"
    [ -n "${b:-}" ] && [ "$b" -gt 180 ] && [ "$r" -lt 120 ] && return 0
    sleep 0.5
  done
  return 1
}

start_program
wait_log "notifyPlayer\(0, 1\)" 90 || fail "live TV did not start"

# The guide over live TV: the current service's header, marked in the
# theme's blue, paints at the grid's top left.
key e
wait_log "slot_hideProgramInfoCard" 30 || fail "no guide"
guide_painted || fail "the guide does not show over live TV"
shot 1_guide

finish_program
[ "$failures" = 0 ] || { tail -n 200 "$work/out.log"; exit 1; }
echo "PASS"
