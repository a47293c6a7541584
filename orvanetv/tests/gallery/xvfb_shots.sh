#!/usr/bin/env bash
# Gallery shots under their own Xvfb (1280x720): the background with logo and
# busy wheel, the widget bar, a list mid-coast, the tab widget, the
# indicators and progress areas, the view bar, the programme guide. Fails on
# a shot that shows the debug green or lacks the busy wheel's bright pixels where it belongs.
# xvfb_shots.sh <orvane-gallery> <artifacts>
set -uo pipefail
gallery=$1 artifacts=$2
command -v Xvfb >/dev/null || { echo "Xvfb missing (tools/setup.sh installs it)"; exit 77; }
mkdir -p "$artifacts"
. "$(dirname "$0")/../jobs.sh"
. "$(dirname "$0")/../x_server.sh"
work=$(mktemp -d)
cleanup() { [ -n "${x_server_pid:-}" ] && kill_jobs TERM "$x_server_pid"; rm -rf "$work"; }
trap cleanup EXIT

start_x_server 1280x720x24 "$work/xvfb.log" || { echo "FAIL: no X server started"; exit 1; }
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/run"
export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

failures=0
shot() { # name wait probe...
  local name=$1 wait=$2; shift 2
  local probes=()
  for p in "$@"; do probes+=(--probe "$p"); done
  if ! "$gallery" "$name" --size 1280x720 --out "$artifacts/$name-xvfb.png" --wait "$wait" "${probes[@]}" \
       >"$work/$name.out" 2>&1; then
    echo "FAIL: $name"; cat "$work/$name.out"; failures=$((failures + 1)); return
  fi
  cat "$work/$name.out" | grep probe
  if grep -q "probe .*: 0,255,0," "$work/$name.out"; then
    echo "FAIL: $name shows the debug green"; failures=$((failures + 1))
  fi
}
# The busy wheel's top spoke sits on the wheel's centre column.
shot background 300 640,390 660,392 100,100
shot widget-bar 300 300,36 640,400
shot kinetic-list 100 200,300
shot tab-widget 300 640,300
shot indicators 300 640,300
shot view-bar 300 870,40
# Cards at their place (bottom right), the message card centred.
shot card-notification 300 989,422 760,240
shot card-notification-plain 300 989,422 750,233
shot card-flip 300 989,422
shot card-crossfade 300 989,422
shot card-slide 300 989,422
shot information-dialog 300 60,60
shot message-card 500 640,360
# Media cards: logo, card body, and the description's last line.
shot card-programme 300 777,256 989,422
shot card-programme-back 300 989,422 989,540
shot card-programme-flipping 300 960,420
shot card-programme-stepping 300 989,422
shot card-clip 300 777,256 989,422
# The strip: playing tile background, recorded tint, faded logo; clip rows.
shot strip-services 300 218,612 478,612 750,650
shot strip-clips 300 640,650
shot playlist-modes 500 640,300
shot preview-image 300 348,100
# The timed-recording dialog: top bar and the record button.
shot timed-recording 500 640,30
# The guide: header, a programme cell, the dimmed fourth logo.
shot guide 500 140,120 400,300 800,120
# List cards: card body and list.
shot card-language 300 989,422
shot card-recommend-via 300 989,422
shot card-recommenders 300 989,422
shot card-related 300 989,422
shot card-wifi-receivers 300 989,422
# Extras and search screens: the tab header, the clip picture, the strip, a result row.
shot extras-programme 500 640,120
shot extras-clip 500 640,200
shot extras-related 500 640,650
shot search-results 500 200,300
exit $failures
