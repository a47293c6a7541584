#!/usr/bin/env bash
# The video playback screen under its own 1280x720 Xvfb: the no-clip notice,
# then a streamed clip's test pattern under the player control bar.
# playback_screen_test.sh <playback screen test> <artifacts>
set -uo pipefail
test_binary=$1 artifacts=$2
XVFB_SCREEN=1280x720x24
. "$(dirname "$0")/xvfb_session.sh"

"$test_binary" --gtest_filter='*UnderX*' >"$work/out.log" 2>&1
code=$?
cat "$work/out.log"
[ "$code" = 0 ] || exit "$code"
grep -q "\[  PASSED  \] 1 test" "$work/out.log" || { echo "FAIL: the case did not run"; exit 1; }
grep -q "\[  SKIPPED \]" "$work/out.log" && { echo "FAIL: skipped under X"; exit 1; }
for shot in playback_noclip.png playback_playing.png; do
  [ -s "$artifacts/$shot" ] || { echo "FAIL: no $shot"; exit 1; }
done
exit 0
