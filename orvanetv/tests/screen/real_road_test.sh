#!/usr/bin/env bash
# OrvaneTV on the run command's arguments under its own Xvfb: the catalogue
# engine loads the broadcast plug-in over generated multiplexes, the
# maintenance screen lists the configuration objects, Escape ends it.
# real_road_test.sh <OrvaneTV> <zemta-tv-cli> <library folder> <built theme> <artifacts>
set -uo pipefail
program=$1 cli=$2 lib=$3 theme=$4 artifacts=$5
command -v Xvfb >/dev/null || { echo "Xvfb missing (tools/setup.sh installs it)"; exit 77; }
command -v xdotool >/dev/null || { echo "xdotool missing (tools/setup.sh installs it)"; exit 77; }
mkdir -p "$artifacts"

work=$(mktemp -d)
cleanup() {
  [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

"$cli" --data "$work/data" --generate-only >/dev/null || { echo "FAIL: no multiplexes"; exit 1; }
export TUNEWELL_VTUNER="$work/data/vtuner"

"$program" -t "$theme" -d "$work/data" -l "$lib" >"$work/out.log" 2>&1 &
pid=$!
for _ in $(seq 300); do grep -q "^Broadcast Plugin" "$work/out.log" && break; sleep 0.1; done
grep -q "^Catalogue engine " "$work/out.log" || fail "no engine version line"
grep -qE "^Broadcast Plugin .*: state [0-9]+" "$work/out.log" || fail "no broadcast plug-in line"
sleep 2
import -window root "$artifacts/orvanetv_real_road.png"
xdotool key Escape
begin=$SECONDS code=timeout
while kill -0 "$pid" 2>/dev/null; do
  [ $((SECONDS - begin)) -ge 20 ] && break
  sleep 0.05
done
if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; code=$?; fi
pid=
echo "Escape -> exit $code after $((SECONDS - begin)) s"
[ "$code" = 0 ] || fail "Escape gave exit $code"
grep -q "^Catalogue engine closed" "$work/out.log" || fail "the engine was not closed"
[ "$failures" = 0 ] || { cat "$work/out.log"; exit 1; }
echo "PASS"
