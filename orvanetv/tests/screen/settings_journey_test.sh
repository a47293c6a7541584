#!/usr/bin/env bash
# The settings screen in use, under a 1280x720 Xvfb: OrvaneTV over a
# generated multiplex, channels scanned ahead by the command-line client.
# S opens the settings; a shot of each tab; on the language tab the audio
# language becomes Swedish by keys, OK stores it (the catalogue's stored
# option says "swe", and a new start shows it); on the receiver tab the
# virtual tuner is current. Parental control with the PIN "5906", for ages
# from 12, blocks the programme on now, rated 18; a PIN the command-line
# client writes into the stored setting replaces "5906" after a new start.
# In the channel-list editor Boreal is hidden and Cirrus moved first: the
# strip, the guide and channels.ini follow, also after a new start. On the
# receiver tab Select on the virtual tuner, with a small picture on, restarts
# the program's catalogue, and live TV comes back.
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

# News on Aurora, rated 18, lasts the whole journey.
record_in=3000 record_for=20 remind_in=3600 news_age=18
prepare_channels || exit 1
# Leaks at the program's exit fail the journey (exit code 23).
leak_check_on
export ZEMTA_PLAYER_FIRST_FRAME_MS=60000
audio_id=settings.option.id.audio.language

# The stored value of catalogue option $1, read by the command-line client
# while the program is not running.
stored_option() {
  ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" \
    "$vimbalcli" --data "$work/data" --lib "$lib" --tuner "$work/vtuner" options 2>/dev/null |
    awk -v id="$1" '$1 == "option" && $3 == id { for (i = 4; i < NF; i++) if ($i == "value") print $(i + 1) }'
}
catalogue() {
  ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" \
    "$vimbalcli" --data "$work/data" --lib "$lib" --tuner "$work/vtuner" "$@" close 2>/dev/null | grep -v '^closed'
}
# Presses key $2 until the settings focus reaches the widget named $1 (a
# button by its text), at most ${3:-12} times.
focus_to() {
  local _
  for _ in $(seq "${3:-12}"); do
    key "$2"
    # The bar's buttons take the focus without a log line.
    wait_log "settings focus " 3 || continue
    tail -n +"$((log_mark + 1))" "$work/out.log" | grep -qF "settings focus $1" && return 0
  done
  fail "the focus did not reach $1"
  return 1
}
focus_pin_field() { focus_to SettingsParentalControlWidget-PinCodeEdit Tab 6; }
# Digits go to the focused field one by one; the PIN is never logged.
type_pin() { mark_log; xdotool type --delay 150 "$1"; }
# Makes row $1 (0 first) of the focused visible channel table current.
visible_row() {
  xdotool key --delay 100 Up Up Up Up Up
  local _
  for _ in $(seq 6); do
    key Down
    wait_log "channel list visible row $1\$" 5 && return 0
  done
  fail "row $1 of the visible channels never became current"
}
# Shots $1_strip and $(($1 + 1))_guide of live TV after the settings.
show_strip_and_guide() {
  key Up
  shoot_settled "$artifacts/${prefix}_$1_strip.png" || fail "$1_strip: not settled"
  key e
  wait_log "slot_hideProgramInfoCard" 30 || fail "no guide"
  shoot_settled "$artifacts/${prefix}_$(($1 + 1))_guide.png" || fail "$(($1 + 1))_guide: not settled"
  key BackSpace
}
# Value of key $3 in group $2 of the INI file $1.
ini_value() { awk -F= -v group="[$2]" -v name="$3" '/^\[/ { inside = ($0 == group) } inside && $1 == name { print $2 }' "$1"; }
# Value in group $2 of the INI file $1 for the service with id $3 (keys are
# "network.service").
ini_service_value() { awk -F= -v group="[$2]" -v sid="$3" '/^\[/ { inside = ($0 == group) } inside && $1 ~ ("\\." sid "$") { print $2 }' "$1"; }
# channels.ini of the data folder: Cirrus (service 259) first, Aurora (257)
# second, Boreal (258) hidden.
check_channel_list() {
  local ini="$work/data/channels.ini"
  [ "$(ini_service_value "$ini" channelorder 259)" = 1 ] && [ "$(ini_service_value "$ini" channelorder 257)" = 2 ] ||
    fail "$1: channels.ini does not put Cirrus first and Aurora second ($(tr '\n' ' ' <"$ini" 2>/dev/null))"
  [ "$(ini_service_value "$ini" active 258)" = 0 ] || fail "$1: Boreal is not hidden in channels.ini"
}
age_id=vimbal.option.parentalcontrol.age.id
parental_on_id=vimbal.option.parentalcontrol.enabled.id
blocked_notice="Parental control"
# The code the audio list made current after the last key, empty if none.
audio_current() {
  tail -n +"$((log_mark + 1))" "$work/out.log" | grep -oE "settings list $audio_id: [a-z]+" | tail -n1 | awk '{print $4}'
}

start_program
wait_log "notifyPlayer\(1, 0\)" 180 || fatal "live TV did not start"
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
# the virtual tuner as current.
mv "$work/out.log" "$work/first.log"
start_program
log_mark=0
wait_log "notifyPlayer\(1, 0\)" 180 || fatal "live TV did not start again"
open_settings
go_to_tab 0 1
shot 8_language_after_restart
go_to_tab 1 3
shoot_settled "$artifacts/${prefix}_9_receiver.png" || fail "9_receiver: not settled"

# Parental control on the general tab: TAB reaches its PIN field. "5906"
# unlocks it; space ticks it on, the slider goes to its lowest age and 11
# steps up to 12; OK. News on Aurora, on now, is rated 18: live TV shows
# the blocked picture.
go_to_tab 3 0
focus_pin_field
type_pin 5906
wait_log "settings parental control unlocked" 20 || fail "5906 did not unlock parental control"
key Down
key space
key Down
xdotool key --delay 120 $(printf 'Left %.0s' $(seq 25)) $(printf 'Right %.0s' $(seq 11))
shoot_settled "$artifacts/${prefix}_10_parental_age_12.png" || fail "10_parental_age_12: not settled"
click_at 1063 38
wait_log "settings parental control: on 1, age 12" 30 || fail "OK did not store parental control on for age 12"
wait_log "notice $blocked_notice" 60 || fail "live TV did not show the blocked notice"
shoot_settled "$artifacts/${prefix}_11_blocked.png" || fail "11_blocked: not settled"
finish_program
[ "$(stored_option "$audio_id")" = swe ] || fail "after the new start the stored audio language is '$(stored_option "$audio_id")'"
[ "$(stored_option "$age_id")" = 12 ] || fail "the stored age is '$(stored_option "$age_id")', not 12"
[ "$(stored_option "$parental_on_id")" = true ] || fail "parental control is not stored on"

# The test writes a new PIN into the stored setting: after a new start live
# TV is still blocked, "5906" no longer unlocks the row, the new PIN does.
pin_change=$(catalogue set-pin 5906 2468 | grep '^set-pin')
[ "$pin_change" = "set-pin ok" ] || fail "the command-line client did not change the PIN ($pin_change)"
mv "$work/out.log" "$work/second.log"
start_program
log_mark=0
wait_log "notice $blocked_notice" 180 || fail "after a new start live TV is not blocked"
open_settings
focus_pin_field
type_pin 5906
wait_log "settings parental control stays locked" 20 || fail "5906 still unlocks after the PIN changed"
xdotool key --delay 120 BackSpace BackSpace BackSpace BackSpace
type_pin 2468
wait_log "settings parental control unlocked" 20 || fail "the PIN written into the setting does not unlock"
shoot_settled "$artifacts/${prefix}_12_new_pin.png" || fail "12_new_pin: not settled"

# Channel list on the television tab (its title clicked): Boreal, the
# second row of the visible table, goes to the hidden table, then Cirrus
# moves up above Aurora; OK.
click_at "$(tab_underline_x 2)" 117
wait_tab 2 || fail "the television tab did not come"
# On the way the location row shows whole, its list fitted to the page.
focus_to SettingsListWidget-ListWidget Tab
shoot_settled "$artifacts/${prefix}_13_location.png" || fail "13_location: not settled"
focus_to SettingsChannelsList Tab
visible_row 1
key space
focus_to "-->" Tab
key space
focus_to SettingsChannelsList shift+Tab
visible_row 1
key space
focus_to Up shift+Tab
key space
shoot_settled "$artifacts/${prefix}_14_channel_list.png" || fail "14_channel_list: not settled"
click_at 1063 38
wait_log "slot_saveSettings" 30 || fail "OK did not save the channel list"
show_strip_and_guide 15
finish_program
check_channel_list "after OK"

# A new start keeps the order and the hidden service.
mv "$work/out.log" "$work/third.log"
start_program
log_mark=0
wait_log "notifyPlayer\(1, 0\)|notice $blocked_notice" 180 || fatal "live TV did not start the fourth time"
show_strip_and_guide 17

# Cirrus, not blocked and now beside Aurora in the list, plays (a channel
# step either way); P shows it in a small picture too, which the catalogue
# restart below must end, not fall over.
playing=$(grep -o "startPlay(): [^,]*" "$work/out.log" | tail -n1 | cut -d' ' -f2-)
for step in Prior Next; do
  [ "$playing" = Cirrus ] && break
  key "$step"
  wait_log "startPlay\(\): " 60
  playing=$(tail -n +"$((log_mark + 1))" "$work/out.log" | grep -o "startPlay(): [^,]*" | tail -n1 | cut -d' ' -f2-)
done
[ "$playing" = Cirrus ] || fail "no channel step played Cirrus (it played ${playing:-nothing})"
wait_log "notifyPlayer\(1, 0\)" 60 || fail "Cirrus did not start"
key p
wait_log "togglePip\(\): on" 20 || fail "P did not show the small picture"
shot 18b_pip

# Receiver tab: the virtual tuner is the current entry. A click on it
# makes Select usable; Select asks for it and the program restarts its
# catalogue: live TV comes back and the tab still shows the tuner current.
tuner_line="Zemta Virtual Tuner, type = DVB-T, id = 0"
open_settings
go_to_tab 0 3
# The list may have come before the tab was shown.
log_mark=0
wait_log "settings receivers found: 1, current: $tuner_line\$" 60 || fail "the tuner is not the current receiver"
click_at 440 241
wait_log "settings receiver chosen: $tuner_line\$" 20 || fail "a click on the tuner did not choose it"
shoot_settled "$artifacts/${prefix}_19_receiver_chosen.png" || fail "19_receiver_chosen: not settled"
click_at 883 347
wait_log "settings receiver selecting: $tuner_line\$" 20 || fail "Select did not ask for the tuner"
wait_log "settings receiver selected: success 1, restart 1" 60 || fail "the tuner's selection was not confirmed"
wait_log "RESTART_ORVANE" 30 || fail "the selection did not restart the program"
log_mark=$(grep -n "RESTART_ORVANE" "$work/out.log" | tail -n1 | cut -d: -f1)
wait_log "notifyPlayer\(1, 0\)|notice $blocked_notice" 180 || fatal "live TV did not come back after the restart"
shoot_settled "$artifacts/${prefix}_20_after_receiver_restart.png" || fail "20_after_receiver_restart: not settled"
# The new receiver page asks for its list as the settings open.
before_settings=$(wc -l <"$work/out.log")
open_settings
go_to_tab 0 3
log_mark=$before_settings
wait_log "settings receivers found: 1, current: $tuner_line\$" 60 || fail "after the restart the tuner is not current"
shoot_settled "$artifacts/${prefix}_21_receiver_after_restart.png" || fail "21_receiver_after_restart: not settled"
# Cancel leaves the settings for live TV.
click_at 1205 38
for _ in $(seq 100); do tab_is_current 3 || break; sleep 0.3; done
tab_is_current 3 && fail "Cancel did not close the settings"
finish_program
check_channel_list "after a new start"
[ "$failures" = 0 ] || { tail -n 60 "$work/first.log"; tail -n 100 "$work/out.log"; exit 1; }
echo "PASS"
