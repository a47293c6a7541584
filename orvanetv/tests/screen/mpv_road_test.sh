#!/usr/bin/env bash
# The real road's libmpv case under its own Xvfb: a generated multiplex
# carrying a real picture plays into the playback widget.
# mpv_road_test.sh <catalogue real-road test> <artifacts>
set -uo pipefail
test_binary=$1 artifacts=$2
. "$(dirname "$0")/xvfb_session.sh"

# Slow unwinding at every allocation (kept for the leak check, which is off
# here) takes libgcc's lock from dozens of mpv and Mesa threads.
export ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=1"
"$test_binary" --gtest_filter='*PictureReachesThePlaybackWidgetThroughMpv*' >"$work/out.log" 2>&1
code=$?
cat "$work/out.log"
[ "$code" = 0 ] || exit "$code"
# Under X the case must have run, not skipped.
grep -q "\[  PASSED  \] 1 test" "$work/out.log" || { echo "FAIL: the case did not run"; exit 1; }
grep -q "\[  SKIPPED \]" "$work/out.log" && { echo "FAIL: skipped under X"; exit 1; }
exit 0
