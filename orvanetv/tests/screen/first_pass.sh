#!/usr/bin/env bash
# The first start on a fresh data folder, on the display in DISPLAY and the
# tuner in TUNEWELL_VTUNER: licence, pages and the country page by keys, a
# full scan, the first channel playing; then the program ends. Leaves the
# data folder scanned and the licence accepted (in XDG_CONFIG_HOME).
# first_pass.sh <OrvaneTV> <library folder> <theme> <data folder> <services expected>
set -uo pipefail
program=$1 lib=$2 theme=$3 data=$4 expected=$5
work=$(mktemp -d)
. "$(dirname "$0")/screen_helpers.sh"
. "$(dirname "$0")/../jobs.sh"
export ORVANE_DEBUG=1
"$program" -t "$theme" -d "$data" -l "$lib" >"$work/log" 2>&1 &
pid=$!
end() {
  kill_jobs TERM "$pid"
  wait "$pid" 2>/dev/null
  [ "$1" = 0 ] || { echo "first pass: $2"; tail -40 "$work/log"; }
  rm -rf "$work"
  exit "$1"
}
wait_log "$work/log" "^Broadcast Plugin" 120 || end 1 "the broadcast plug-in did not load"
shoot_settled "$work/page.png" || end 1 "no licence page"
for keys in Return Return "Return Return Return Return" Return; do
  cp "$work/page.png" "$work/before.png"
  xdotool key $keys
  shoot_settled "$work/page.png" "$work/before.png" || end 1 "the wizard stood still at $keys"
done
xdotool key Prior
wait_log "$work/log" "Scan ended \(complete\), $expected channels found" 120 || end 1 "the scan did not find $expected services"
wait_picture 60 || end 1 "the first channel's picture did not come after the scan"
end 0
