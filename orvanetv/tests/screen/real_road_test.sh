#!/usr/bin/env bash
# OrvaneTV on the run command's arguments under its own Xvfb: the catalogue
# engine loads the broadcast plug-in over generated multiplexes, the
# maintenance screen lists the configuration objects, Escape ends it.
# real_road_test.sh <OrvaneTV> <zemta-tv-cli> <library folder> <built theme> <artifacts>
set -uo pipefail
program=$1 cli=$2 lib=$3 theme=$4 artifacts=$5
. "$(dirname "$0")/xvfb_session.sh"
leak_check_on
command -v xdotool >/dev/null || { echo "xdotool missing (tools/setup.sh installs it)"; exit 77; }

"$cli" --data "$work/data" --generate-only >/dev/null || { echo "FAIL: no multiplexes"; exit 1; }
export TUNEWELL_VTUNER="$work/data/vtuner"

"$program" -t "$theme" -d "$work/data" -l "$lib" >"$work/out.log" 2>&1 &
pid=$!
pids+=("$pid")
for _ in $(seq 300); do grep -q "^Broadcast Plugin" "$work/out.log" && break; sleep 0.1; done
grep -q "^Catalogue engine " "$work/out.log" || fail "no engine version line"
grep -qE "^Broadcast Plugin .*: state [0-9]+" "$work/out.log" || fail "no broadcast plug-in line"
shoot_painted "$artifacts/orvanetv_real_road.png" || fail "the screen is flat ($colours colours)"
xdotool key Escape
begin=$SECONDS
wait_exit "$pid" 60
echo "Escape -> exit $code after $((SECONDS - begin)) s"
[ "$code" = 0 ] || fail "Escape gave exit $code"
grep -q "^Catalogue engine closed" "$work/out.log" || fail "the engine was not closed"
[ "$failures" = 0 ] || { cat "$work/out.log"; exit 1; }
echo "PASS"
