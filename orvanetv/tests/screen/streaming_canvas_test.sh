#!/usr/bin/env bash
# The streaming control's canvas window under its own Xvfb: a native window
# of the test shows inside the video widget and follows its size.
# streaming_canvas_test.sh <media plug-ins test> <artifacts>
set -uo pipefail
test_binary=$1 artifacts=$2
. "$(dirname "$0")/xvfb_session.sh"

"$test_binary" --gtest_filter='*NativeCanvasWindowShowsInsideTheVideoWidgetUnderX*' >"$work/out.log" 2>&1
code=$?
cat "$work/out.log"
[ "$code" = 0 ] || exit "$code"
grep -q "\[  PASSED  \] 1 test" "$work/out.log" || { echo "FAIL: the case did not run"; exit 1; }
grep -q "\[  SKIPPED \]" "$work/out.log" && { echo "FAIL: skipped under X"; exit 1; }
exit 0
