#!/usr/bin/env bash
# The settings screen's update and about tabs in use, under a 1280x720 Xvfb:
# OrvaneTV over a generated multiplex, its update address at a loopback
# server of this folder (update_server.py). On the update tab: a package with
# a wrong digest fails its download, a stopped server fails the check, then
# check, download with its progress, ready and install: the program closes
# and hands the package's file address to a fake xdg-open first on PATH.
# A second start asks about the update over live TV and is answered Cancel
# by keys; the about tab shows the release notes and the theme's texts.
# Whole-screen shots land in the artifacts folder as settings_update_*.png.
# settings_update_journey_test.sh <OrvaneTV> <zemta-tv-cli> <tsgen> <library folder> <built theme> <artifacts>
set -uo pipefail
program=$1 tvcli=$2 tsgen=$3 lib=$4 theme=$5 artifacts=$6
export XVFB_SCREEN=1280x720x24
here=$(cd "$(dirname "$0")" && pwd)
JOURNEY_PREFIX=settings_update
. "$here/xvfb_session.sh"
leak_check_on
. "$here/journey_support.sh"
. "$here/settings_support.sh"
command -v xdotool >/dev/null || { echo "xdotool missing (tools/setup.sh installs it)"; exit 77; }
command -v python3 >/dev/null || { echo "python3 missing (tools/setup.sh installs it)"; exit 77; }

record_in=${RECORD_IN:-150} record_for=20 remind_in=${REMIND_IN:-720}
prepare_channels || exit 1
# Leaks at the program's exit fail the journey (exit code 23).
leak_check_on
# Checked today already: the check of the journey is the user's.
printf '[update]\nlastcheck=%s\n' "$(LC_ALL=C date '+%a %b %-d %Y')" >>"$XDG_CONFIG_HOME/Zemta Technologies/ZemtaHub.conf"

# The served tree: the product's update.xml and one package of 2 MB.
served="$work/served"
product="$served/upd/win32/Orvane_TV_for_DVB-T_-_pid_RW53PX"
mkdir -p "$product" "$served/pkg"
# A Debian package's head: the program installs from nothing else.
{ printf '!<arch>\ndebian-binary   '; head -c 2097152 /dev/urandom; } >"$served/pkg/orvane-tv-1.2.deb"
right_digest=$(sha256sum "$served/pkg/orvane-tv-1.2.deb" | cut -d' ' -f1)
offer() {  # <sha256>
  printf '<?xml version="1.0"?><update><package id="orvane" versionName="1.2" versionCode="1362645000" date="2013-03-07" link="http://127.0.0.1:%s/pkg/orvane-tv-1.2.deb" sha256="%s"/></update>\n' \
    "$port" "$1" >"$product/update.xml"
}
# The server keeps its port over a restart (the program keeps its address).
start_server() {
  local started
  started=$(grep -c "^port " "$work/server.log" 2>/dev/null)
  python3 -u "$here/update_server.py" "$served" ${port:+--port "$port"} >>"$work/server.log" 2>&1 &
  server=$!
  pids+=("$server")
  for _ in $(seq 300); do
    [ "$(grep -c "^port " "$work/server.log" 2>/dev/null)" -gt "${started:-0}" ] && break
    sleep 0.1
  done
  port=$(grep "^port " "$work/server.log" | tail -n1 | cut -d' ' -f2)
}
server_requests() { grep -c "^GET $1" "$work/server.log"; }
wait_request() {  # <path prefix> <count>
  local begin=$SECONDS
  while [ $((SECONDS - begin)) -lt 60 ]; do
    [ "$(server_requests "$1")" -ge "$2" ] && return 0
    sleep 0.2
  done
  return 1
}
start_server
[ -n "$port" ] || { cat "$work/server.log"; echo "FAIL: no update server"; exit 1; }
export VIMBAL_URL_UPDATE="http://127.0.0.1:$port/upd/"

# A fake xdg-open first on PATH records what it is given.
mkdir -p "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s"\n' "$work/xdg-open.log" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"
export ZEMTA_PLAYER_FIRST_FRAME_MS=60000

# The software update page's button, left on its row below the channel
# logos' row; the page logs its states (2 available, 4 check failed,
# 6 downloading, 8 download failed, 9 ready).
button() { click_at 112 278; }
state_after_click() {  # <state> <shot name> <what failed>
  button
  wait_log "UpdatePageWidget state $1\b" 60 || fail "$3"
  shoot_settled "$artifacts/${prefix}_$2.png" "$previous" || fail "$2: the screen did not change and settle"
  previous="$artifacts/${prefix}_$2.png"
}
previous=""

start_program
wait_log "notifyPlayer\(1, 0\)" 180 || fatal "live TV did not start"
open_settings
go_to_tab 0 4
shot 1_idle
previous="$artifacts/${prefix}_1_idle.png"

# A wrong digest: available, then the download fails.
offer "$(printf '%064d' 0)"
state_after_click 2 2_available "Check did not find the update"
state_after_click 8 3_download_failed "a wrong digest did not fail the download"
[ "$(server_requests /pkg/)" -ge 1 ] || fail "the download did not reach the server"

# The server stopped: the check fails.
kill "$server"
wait "$server" 2>/dev/null
state_after_click 4 4_check_failed "a stopped server did not fail the check"

# Served again with the right digest: check, download with its progress,
# ready, install.
start_server
offer "$right_digest"
state_after_click 2 5_available "Check did not find the update again"
button
wait_log "UpdatePageWidget state 6\b" 60 || fail "Download did not start"
wait_request /pkg/ 2 || fail "the second download did not reach the server"
shoot_painted "$artifacts/${prefix}_6_downloading.png" || fail "6_downloading: flat screen"
wait_log "UpdatePageWidget state 9\b" 60 || fail "the download did not get ready"
shoot_settled "$artifacts/${prefix}_7_ready.png" || fail "7_ready: the screen did not settle"
button
wait_exit "$pid" 60
[ "$code" = 0 ] || fail "Install gave exit $code"
grep -q "CLOSE_ORVANE" "$work/out.log" || fail "Install did not close the program"
for _ in $(seq 100); do [ -s "$work/xdg-open.log" ] && break; sleep 0.1; done
opened=$(head -n1 "$work/xdg-open.log" 2>/dev/null)
case "$opened" in
  file://"$work"/data/update-1362645000.deb) echo "xdg-open got $opened" ;;
  *) fail "xdg-open got '${opened}', not the package's file address" ;;
esac

# A new start, not checked today: the check at start offers the package
# again over live TV; Right, Enter answer Cancel. Then the about tab.
mv "$work/out.log" "$work/install.log"
sed -i '/^lastcheck=/d' "$XDG_CONFIG_HOME/Zemta Technologies/ZemtaHub.conf"
start_program
log_mark=0
wait_log "notifyPlayer\(1, 0\)" 180 || fatal "live TV did not start again"
wait_log "\[TvViewControl\] notice Software update: " 120 || fail "the check at start asked nothing"
# The question fades in over the channel card: shot once both stand still.
shoot_settled "$artifacts/${prefix}_8_update_question.png" || fail "8_update_question: the screen did not settle"
requests_before=$(server_requests /pkg/)
key Right
key Return
open_settings
shot 9_after_cancel
go_to_tab 0 5
shot 10_about
[ "$(server_requests /pkg/)" = "$requests_before" ] || fail "Cancel on the update question downloaded"
[ "$(wc -l <"$work/xdg-open.log")" = 1 ] || fail "Cancel on the update question installed"
grep -E "couldn't open (about|legalNotice).html" "$work/out.log" && fail "the about texts are missing"
finish_program
[ "$failures" = 0 ] || { tail -n 60 "$work/install.log"; tail -n 60 "$work/out.log"; cat "$work/server.log"; exit 1; }
echo "PASS"
