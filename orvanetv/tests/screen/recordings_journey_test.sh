#!/usr/bin/env bash
# Recordings and timers on the real road, under a 1280x720 Xvfb: OrvaneTV
# over a generated multiplex whose "Record Me" starts soon after the program
# and lasts 20 s (more where waits are longer). The guide records it, the
# timers screen lists it, live TV tells of its start, the recordings screen
# shows it running and then finished, and it plays full screen; a timer made
# in the timed-recording view is edited and removed again. Whole-screen
# shots land in the artifacts folder as recordings_*.png.
# recordings_journey_test.sh <OrvaneTV> <zemta-tv-cli> <tsgen> <library folder> <built theme> <artifacts>
set -uo pipefail
program=$1 tvcli=$2 tsgen=$3 lib=$4 theme=$5 artifacts=$6
export XVFB_SCREEN=1280x720x24
here=$(dirname "$0")
JOURNEY_PREFIX=recordings
. "$here/xvfb_session.sh"
. "$here/journey_support.sh"
command -v xdotool >/dev/null || { echo "xdotool missing (tools/setup.sh installs it)"; exit 77; }

# "Record Me" starts after the program's start and the guide's keys, and
# runs while the recordings screen is opened and read; a machine given
# longer waits takes longer over both. The far "Remind Me" stays out of
# the way.
record_in=${RECORD_IN:-$((140 + $(guard 70)))} record_for=$(guard 20) remind_in=7200
prepare_channels || exit 1
# The program ends clean: no leak at exit either.
leak_check_on
generated=$(date +%s)
recordings="$work/data/recordings"

# Stops at the first failed step, keeping a shot of it: the later steps
# build on it.
need() {
  local what=$1
  shift
  "$@" && return 0
  fail "$what"
  import -window root "$artifacts/${prefix}_failed.png"
  grep -vE "^ALSA|pw.conf" "$work/out.log" | tail -n 60
  exit 1
}
# The last line matching $1 (extended expression).
last_line() { grep -E -- "$1" "$work/out.log" | tail -n 1; }
recordings_files() { find "$recordings" -name '*.ts' 2>/dev/null; }
# Waits (up to $2 s) until the last line of the table's own log matches $1.
wait_table() {
  local begin=$SECONDS
  while [ $((SECONDS - begin)) -lt "${2:-30}" ]; do
    last_line '\[RecView\] ' | grep -qE -- "$1" && return 0
    sleep 0.2
  done
  echo "table: $(last_line '\[RecView\] ')"
  return 1
}
# True when the view bar's buttons show right of the channel box, over the
# generated services' black picture.
bar_shown() {
  import -window root -crop 640x50+560+15 "$work/top.png" 2>/dev/null
  [ "$(identify -format %k "$work/top.png" 2>/dev/null || echo 0)" -gt 16 ]
}
# Runs the check $2... every 0.3 s until it holds, for up to $1 s.
poll() {
  local limit=$1 begin=$SECONDS
  shift
  while [ $((SECONDS - begin)) -lt "$limit" ]; do
    "$@" && return 0
    sleep 0.3
  done
  return 1
}
# The screen's area $1 (WxH+X+Y) is lit.
area_lit() {
  local lit
  lit=$(import -window root -crop "$1" +repage -format "%[fx:int(100*mean)]" info: 2>/dev/null)
  [ "${lit:-0}" -ge 10 ]
}
# The screen's area $1 shows more than 16 colours.
area_colourful() {
  import -window root -crop "$1" +repage "$work/area.png" 2>/dev/null
  [ "$(identify -format %k "$work/area.png" 2>/dev/null || echo 0)" -gt 16 ]
}
# Since the log line $play_mark the player control bar has shown two
# positions after 0:00, each over the recording's duration (not 0:00).
times_advance() {
  [ "$(tail -n +"$((play_mark + 1))" "$work/out.log" | grep -oE '\[PlayerControlBar\] shows [0-9:]+ of [0-9:]+$' |
    grep -E 'shows [0-9]+:[0-5][0-9] of [0-9]+:[0-5][0-9]$' | grep -vE 'shows 0:00 |of 0:00$' | sort -u | wc -l)" -ge 2 ]
}
# Live TV's view bar: DOWN opens it on the guide's button (the third), then
# RIGHT to the button $1 places further on. A DOWN that arrives while the
# screen still changes is pressed again.
view_bar_button() {
  local begin
  for _ in 1 2 3; do
    key Down
    begin=$SECONDS
    while [ $((SECONDS - begin)) -lt 15 ] && ! bar_shown; do sleep 0.3; done
    bar_shown && break
  done
  bar_shown || fail "no view bar"
  for _ in $(seq "$1"); do xdotool key Right; done
  key Return
}

start_program
need "live TV did not start" wait_log "notifyPlayer\(1, 0\)" 160

# 1. The guide's card of "Record Me" records it (the guide opens on the
# current programme; "Record Me" follows it); the timers screen lists it
# under today's and the whole list's heads.
key e
need "no guide" wait_log "slot_hideProgramInfoCard" 30
shoot_settled "$work/guide.png" || fail "the guide did not settle"
# A guide opened before the schedule came has no focused cell, and its
# first DOWN only focuses the top-left one: DOWN until "Record Me" has it.
on_record_me=false
for _ in 1 2 3; do
  key Down
  wait_log "\[ESGView\] focus on " 20 || continue
  last_line '\[ESGView\] focus on ' | grep -q "focus on Record Me$" && { on_record_me=true; break; }
done
need "DOWN did not reach Record Me" $on_record_me
key Return
need "no card for Record Me" wait_log "programme card for Record Me" 30
shot 1_guide_card
# The card's buttons: favourite, extras, record (the third colour key).
key b
need "the guide's record did not reach the recorder" wait_log "\[RecorderHandler\] timer [0-9]+ for Record Me" 30
key BackSpace
need "the card did not close" wait_log "slot_hideProgramInfoCard" 20
key BackSpace
view_bar_button 2
need "the timers button did not open the timers" wait_log "\[RecViewControl::showSchedulings\] 1" 30
need "the timers do not list Record Me under today and all" \
  wait_table "timers shows Today: Record Me [0-9:-]+; All: Record Me" 30
shot 2_timers

# 2. At its start live TV tells of it; the recordings screen shows it
# running with the active bar and the record icon.
key BackSpace
need "no recording notice" wait_log "\[TvViewControl\] notice .*: Record Me" $((record_in + 90))
shot 3_recording_notice
view_bar_button 1
need "the recordings button did not open the recordings" wait_log "\[RecViewControl::showSchedulings\] 0" 30
need "the running recording is not listed" wait_table "recordings shows This week: Record Me [0-9:-]+ active" 60
shot 4_recording_active

# 3. After its end it stands under this week's head, no longer running.
need "the recording did not end" wait_table "recordings shows This week: Record Me [0-9:]+-[0-9:]+$" $((record_for + 70))
shot 5_recording_done
[ -n "$(recordings_files)" ] || fail "no .ts file in $recordings"

# 5. A timer made on the timers screen: the bar's record button (Tab into
# the bar lands on it), start in two minutes, one minute long; its card's
# edit moves the end five minutes on; its card's remove takes it away.
# Times are typed for today: close to midnight the journey waits for the
# new day, so that the timer and its edit stay within one day.
while [ "$(date -d "@$(( $(date +%s) + 600 ))" +%F)" != "$(date +%F)" ]; do sleep 1; done
key BackSpace
view_bar_button 2
need "the timers did not open again" wait_log "\[RecViewControl::showSchedulings\] 1" 30
key Tab
key Return
need "the record button did not open the timed-recording view" wait_log "\[RecViewControl::slot_showTimedRecord\]" 20
shot 6_timed_view
# The fields: name, service, day, start, duration, end, record button; the
# time editors take typed digits. The end sets the duration to 00:01.
timer_start=$(( $(date +%s) + 120 ))
timer_from=$(date -d "@$timer_start" +%H:%M)
timer_to=$(date -d "@$((timer_start + 60))" +%H:%M)
key Down Down Down
xdotool type --delay 120 "${timer_from/:/}"
key Down Down
xdotool type --delay 120 "${timer_to/:/}"
key Down
shot 7_timed_filled
key Return
need "the timed record did not record" wait_log "\[RecordTimedView\] record .* $timer_from:[0-9]+-$timer_to:[0-9]+" 20
need "the timed view did not close" wait_log "\[RecViewControl::slot_closeTimedRecView\]" 20
need "the new timer is not under today" wait_table "timers shows Today: [^;]*$timer_from-$timer_to" 30
shot 8_timer_listed

# The timer's card: extras, edit, remove scheduling.
key Right
key Return
need "no card for the timer" wait_log "\[RecViewControl\] card for " 20
shot 9_timer_card
key v
need "the card's edit did not open the timed view" wait_log "\[RecViewControl::slot_editRecordingButtonPressed\]" 20
new_end=$(date -d "@$((timer_start + 360))" +%H:%M)
# The timer keeps its service: the focus passes the services by.
key Down Down Down Down
xdotool type --delay 120 "${new_end/:/}"
key Down
shot 10_timer_edit
key Return
need "the edit was not saved" wait_log "\[RecordTimedView\] modify .* $timer_from:[0-9]+-$new_end:[0-9]+" 20
need "the timer's new times are not shown" wait_table "timers shows Today: [^;]*$timer_from-$new_end" 30
shot 11_timer_edited
key Right
key Return
need "no card for the edited timer" wait_log "\[RecViewControl\] card for " 20
key b
need "the timer stays" wait_table "timers shows nothing" 30
shot 12_timer_removed

# 3, continued. The recording's card plays it full screen. The generated
# pictures are black; the player control bar and the playback screen's view
# bar (DOWN opens it on the guide's button) show over them, and RIGHT to its recordings button
# returns to the recordings. BACK in playback only hides its bars.
key BackSpace
view_bar_button 1
need "the recordings did not open again" wait_log "\[RecViewControl::showSchedulings\] 0" 30
key Right
key Return
need "no card for the recording" wait_log "\[RecViewControl\] card for Record Me" 20
shot 13_recording_card
# extras, remove, play
key b
play_mark=$log_mark
need "the card's play did not play" wait_log "playerStarted\(true\)" 60
# UP shows the channel bar (its tile lights the bottom left), UP again the
# player control bar (its Forward and Back buttons at the bottom right,
# where the channel bar is flat).
key Up
need "UP showed no channel bar over the playback" poll 15 area_lit 150x70+0+645
key Up
need "UP again showed no player control bar" poll 15 area_colourful 230x70+1050+645
need "the position does not advance over a duration" poll 30 times_advance
shot 14_playing_control_bar
key BackSpace
key Down
need "DOWN showed no view bar over the playback" poll 15 bar_shown
shot 14_playing_view_bar
# Played to its end on the playback screen: DOWN still brings the view bar,
# whose recordings button returns to the recordings.
key BackSpace
need "the recording did not play to its end" wait_log "playerStarted\(false\)" 60
key Down
need "DOWN after the end showed no view bar" poll 15 bar_shown
shot 14_ended_view_bar
key Right
key Return
need "the view bar's recordings button did not return to the recordings" \
  wait_log "\[RecViewControl::showSchedulings\] 0" 30

# 4. Its card's remove takes the entry and its file once it has played to
# its end (a recording being played offers no remove).
key Right
key Return
need "no card for the recording again" wait_log "\[RecViewControl\] card buttons .*28@" 20
# Remove by mouse, as by key: a click on the button once the card stands
# still.
shoot_settled "$work/recording_card.png" || fail "the recording's card did not settle"
at=$(last_line '\[RecViewControl\] card buttons ' | grep -oE ' 28@[0-9]+,[0-9]+' | cut -d@ -f2)
need "the card names no remove button" [ -n "$at" ]
xdotool mousemove "${at%,*}" "${at#*,}" click 1
need "the recording stays in the table" wait_table "recordings shows nothing" 30
for _ in $(seq 100); do [ -z "$(recordings_files)" ] && break; sleep 0.3; done
[ -z "$(recordings_files)" ] || fail "the recording's file stays: $(recordings_files)"
shot 15_recording_removed

finish_program
[ "$failures" = 0 ] || { tail -n 200 "$work/out.log"; exit 1; }
echo "PASS"
