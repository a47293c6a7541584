#!/usr/bin/env bash
# The settings screen in use, under a 1280x720 Xvfb: OrvaneTV over a
# generated multiplex, channels scanned ahead by the command-line client.
# S opens the settings; a shot of each tab; on the language tab the audio
# language becomes Swedish by keys, OK stores it (the catalogue's stored
# option says "swe", and a new start shows it); on the receiver tab the
# virtual tuner is current, and selecting it restarts the catalogue.
# Whole-screen shots land in the artifacts folder as settings_*.png.
# settings_journey_test.sh <OrvaneTV> <zemta-tv-cli> <tsgen> <vimbal-cli> <library folder> <built theme> <artifacts>
set -uo pipefail
program=$1 tvcli=$2 tsgen=$3 vimbalcli=$4 lib=$5 theme=$6 artifacts=$7
export XVFB_SCREEN=1280x720x24
here=$(cd "$(dirname "$0")" && pwd)
JOURNEY_PREFIX=settings
. "$here/xvfb_session.sh"
. "$here/journey_support.sh"
. "$here/settings_support.sh"
command -v xdotool >/dev/null || { echo "xdotool missing (tools/setup.sh installs it)"; exit 77; }

record_in=${RECORD_IN:-150} record_for=20 remind_in=${REMIND_IN:-720}
prepare_channels || exit 1
export ZEMTA_PLAYER_FIRST_FRAME_MS=60000
audio_id=settings.option.id.audio.language

# The stored value of catalogue option $1, read by the command-line client
# while the program is not running.
stored_option() {
  "$vimbalcli" --data "$work/data" --lib "$lib" --tuner "$work/vtuner" options 2>/dev/null |
    awk -v id="$1" '$1 == "option" && $3 == id { for (i = 4; i < NF; i++) if ($i == "value") print $(i + 1) }'
}
# The code the audio list made current after the last key, empty if none.
audio_current() {
  tail -n +"$((log_mark + 1))" "$work/out.log" | grep -oE "settings list $audio_id: [a-z]+" | tail -n1 | awk '{print $4}'
}

start_program
wait_log "Broadcast Plugin stateChanged from = 2, to = 3" 120 || fail "the broadcast plug-in did not start"
open_settings
shot 1_general
go_to_tab 0 1
shot 2_language
go_to_tab 1 2
shot 3_television
go_to_tab 2 3
shot 4_receiver
go_to_tab 3 4
shot 5_update
go_to_tab 4 5
shot 6_about

# Language: the third list (menu, guide, audio) takes the focus; DOWN walks
# its rows until Swedish is current; OK stores it and leaves the settings.
go_to_tab 5 1
key Tab
key Tab
key Tab
chosen=""
for _ in $(seq 250); do
  key Down
  wait_log "settings list $audio_id: " 20 || { fail "DOWN did not move the audio list"; break; }
  chosen=$(audio_current)
  [ "$chosen" = swe ] && break
done
[ "$chosen" = swe ] || fail "Swedish never became current in the audio list (last: $chosen)"
shoot_settled "$artifacts/${prefix}_7_language_swedish.png" || fail "7_language_swedish: not settled"
click_at 1063 38
wait_log "slot_saveSettings" 30 || fail "OK did not save"
finish_program
[ "$(stored_option "$audio_id")" = swe ] || fail "the stored audio language is '$(stored_option "$audio_id")', not swe"

# A new start: Swedish is still the audio language. The receiver tab shows
# the virtual tuner as current; selecting it restarts the catalogue.
mv "$work/out.log" "$work/first.log"
start_program
log_mark=0
wait_log "Broadcast Plugin stateChanged from = 2, to = 3" 120 || fail "the broadcast plug-in did not start again"
open_settings
go_to_tab 0 1
shot 8_language_after_restart
go_to_tab 1 3
shoot_settled "$artifacts/${prefix}_9_receiver.png" || fail "9_receiver: not settled"
click_at 183 242
click_at 882 348
wait_log "RESTART_ORVANE" 60 || fail "Select did not restart"
wait_log "Broadcast Plugin stateChanged from = 2, to = 3" 120 || fail "the broadcast plug-in did not start after the restart"
shoot_painted "$artifacts/${prefix}_10_after_select.png" || fail "10_after_select: flat screen"
finish_program
[ "$(stored_option "$audio_id")" = swe ] || fail "after the restarts the stored audio language is '$(stored_option "$audio_id")'"
[ "$failures" = 0 ] || { tail -n 60 "$work/first.log"; tail -n 100 "$work/out.log"; exit 1; }
echo "PASS"
