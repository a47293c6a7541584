#!/usr/bin/env bash
# The programme guide on the real road, under a 1280x720 Xvfb: OrvaneTV on
# the run command's arguments over a generated multiplex with two days of
# guide, channels scanned ahead by the command-line client and a reminder
# set on "Remind Me" through the catalogue by vimbal-cli. Key by key: the
# guide over live TV, the reminder card over it, find, the programme card
# and a recording timer (read back from the recorder's index while the
# program runs), the time selector, playing a service from the header, back
# to live TV, Escape. Boreal's schedule is short until, with the guide open
# on it, the multiplex is rewritten to carry a film on now that runs on into
# the next block. Whole-screen shots land in the artifacts folder as
# guide_*.png.
# guide_journey_test.sh <OrvaneTV> <zemta-tv-cli> <tsgen> <library folder> <built theme> <artifacts> [vimbal-cli]
set -uo pipefail
program=$1 tvcli=$2 tsgen=$3 lib=$4 theme=$5 artifacts=$6 vimbalcli=${7:-$(dirname "$2")/vimbal-cli}
export XVFB_SCREEN=1280x720x24
here=$(dirname "$0")
JOURNEY_PREFIX=guide
. "$here/xvfb_session.sh"
leak_check_on
. "$here/journey_support.sh"

# The reminder card comes ten minutes ahead: "Remind Me" starts so that it
# shows once the guide is open, also where the start is slow. The catalogue
# takes a reminder only before that moment, and the scan and the client's
# wait for the schedule come first: on a machine given longer waits both
# programmes move out by as much.
slack=$(guard 160)
record_in=${RECORD_IN:-$((slack + 240))} record_for=20 remind_in=${REMIND_IN:-$((slack + 600))}
# Taken before the multiplex is written, whose guide times count from then.
made_at=$(date +%s)
# The player's start: its first picture shown.
started='notifyPlayer\(1, 0\)'
late_service=Boreal
prepare_channels || exit 1
# Boreal's complete schedule, written while the journey goes on.
write_late_guide_multiplex "$tsgen" "$work/late.ts" >"$work/late.log" 2>&1 &
late_writer=$!
pids+=("$late_writer")

# "<red> <green> <blue>" of the pixel at $2 (XxY) of the screen, or of the
# picture $1 when given a file.
pixel() {
  local at=$2
  if [ "$1" = screen ]; then
    import -window root -crop "1x1+${at%x*}+${at#*x}" -depth 8 txt:-
  else
    convert "$1" -crop "1x1+${at%x*}+${at#*x}" -depth 8 txt:-
  fi 2>/dev/null | grep -oE '\([0-9]+,[0-9]+,[0-9]+' | tr -d '(' | tr , ' '
}
# Waits (up to $3 s, default 30) until the screen's pixel at $1 passes the
# test $2 on r, g and b.
wait_pixel() {
  local at=$1 test=$2 begin=$SECONDS r g b
  while [ $((SECONDS - begin)) -lt "${3:-30}" ]; do
    read -r r g b <<<"$(pixel screen "$at")"
    [ -n "${b:-}" ] && eval "$test" && return 0
    sleep 0.3
  done
  return 1
}
blue='[ "$b" -gt 180 ] && [ "$r" -lt 120 ]'
# The find bar's brown strip against the top bar's dark blue.
brown='[ "$r" -gt "$b" ] && [ "$r" -gt 60 ]'
dark_top='[ "$b" -gt "$r" ]'

# The reminder through the catalogue: vimbal-cli tunes Aurora until its
# schedule lists "Remind Me", then sets the reminder on that programme.
set_reminder() {
  local id="" line
  coproc CLI { "$vimbalcli" --data "$work/data" --lib "$lib" --tuner "$work/vtuner" 2>&1; }
  local cli=$CLI_PID
  printf 'wait 1000\nplay Aurora\n' >&"${CLI[1]}"
  for _ in $(seq 20); do
    printf 'wait 1000\nprogrammes Aurora\nwait 1\n' >&"${CLI[1]}"
    while IFS= read -r -t 60 line <&"${CLI[0]}"; do
      echo "$line" >>"$work/remind.log"
      [[ $line =~ ^programme\ ([0-9]+)\ .*\ Remind\ Me$ ]] && id=${BASH_REMATCH[1]}
      [[ $line == "waited 1" ]] && break
    done
    [ -n "$id" ] && break
  done
  [ -n "$id" ] && printf 'remind %s\n' "$id" >&"${CLI[1]}"
  printf 'stop\nclose\n' >&"${CLI[1]}"
  while IFS= read -r -t 60 line <&"${CLI[0]}"; do echo "$line" >>"$work/remind.log"; done
  wait "$cli" 2>/dev/null
  grep -q "^remind $id ok" "$work/remind.log"
}
set_reminder || {
  cat "$work/remind.log"
  echo "the reminder was asked $(($(date +%s) - made_at)) s into the schedule; it had to be within $((remind_in - 600)) s"
  fail "no reminder on Remind Me"
}

# The program's own exit is checked for leaks too.
leak_check_on
start_program
wait_log "$started" 90 || fatal "live TV did not start"

# 1. The guide over live TV: the current service's header, marked in the
# theme's blue, paints at the grid's top left.
key e
wait_log "slot_hideProgramInfoCard" 30 || fail "no guide"
wait_pixel 140x100 "$blue" || fail "the guide does not show over live TV"
shot 1_guide

# 2. The reminder card over the guide when "Remind Me" is ten minutes away:
# the reminder stored by vimbal-cli is restored when Aurora's schedule comes.
# It comes before the keys of the later steps, which it would take.
reminder_due=$((made_at + remind_in - 600))
# A loaded machine may reach this step after the reminder's moment: a
# reminder set late still comes, so the wait is at least a hang guard.
reminder_wait=$((reminder_due - $(date +%s) + 60))
[ "$reminder_wait" -ge 120 ] || reminder_wait=120
log_mark=0
if wait_log "reminder for Remind Me" "$reminder_wait"; then
  [ "$(date +%s)" -ge "$reminder_due" ] || fail "the reminder card came early"
  sleep 1
  shot 2_reminder
  key BackSpace
  sleep 1
  # On a slow start the reminder comes with the schedule, before the guide
  # opens, and may have timed out by now: Back then left the guide.
  wait_pixel 140x100 "$blue" 5 || { key e; wait_pixel 140x100 "$blue" || fail "the guide did not come back"; }
else
  fail "no reminder card for Remind Me"
fi

# 3. Find "Me": both programmes match, the first is shown, page down steps
# to the second; page up comes back.
key b
wait_pixel 60x37 "$brown" || fail "no find bar"
xdotool type --delay 120 "Me"
key Return
wait_log "find match 1/2: Record Me" 30 || fail "find Me did not show 1/2 on Record Me"
sleep 1
shot 3_find
key Next
wait_log "find match 2/2: Remind Me" 30 || fail "Next did not step to 2/2"
key Prior
wait_log "find match 1/2: Record Me" 30 || fail "Prior did not step back to 1/2"

# 4. Tab leads into the grid at the match; Return opens its card beside the
# cell. The card's third button records; its mark lands in the cell.
# On a loaded machine a Return may still reach the find field, which finds
# again (a new "find match" line): then Tab and Return once more.
opened_card=false
for _ in 1 2 3; do
  key Tab
  key Return
  wait_log "programme card for Record Me at [0-9]+,[0-9]+|find match" 60 || break
  if tail -n +"$((log_mark + 1))" "$work/out.log" | grep -qE "programme card for Record Me at [0-9]+,[0-9]+"; then
    opened_card=true
    break
  fi
  sleep 1
done
$opened_card || fail "no card for Record Me"
card_x=$(tail -n +"$((log_mark + 1))" "$work/out.log" | grep -oE "programme card for Record Me at [0-9]+" | grep -oE "[0-9]+$" | tail -1)
[ "${card_x:-0}" -ge 250 ] || fail "the card is not beside the cell (x ${card_x:-none})"
sleep 1
shot 4_card
for _ in 1 2 3; do key Tab; done
key Return
# The timer reaches the recorder's stored schedulings; the client reads them
# without starting an engine beside the running program.
stored_timer() {
  "$vimbalcli" --data "$work/data" stored >"$work/stored.log" 2>&1 &&
    grep -qE "^timer [0-9]+ [0-9]+ [0-9]+ Aurora Record Me$" "$work/stored.log"
}
timer_stored=false
for _ in $(seq 60); do
  stored_timer && { timer_stored=true; break; }
  sleep 0.5
done
$timer_stored || { cat "$work/stored.log"; fail "no stored timer for Record Me after the card's record"; }
sleep 1
shot 4_recorded
key BackSpace
key BackSpace
wait_pixel 60x37 "$dark_top" 20 || fail "BackSpace twice left the find bar open"

# 5. The time selector: tomorrow, 21:00 (three-hour steps from the current
# whole hour's item), OK.
key c
wait_log "slot_showTimeSelector" 30 || fail "no time selector"
sleep 1
shot 5_selector
key Right
key Down
for _ in $(seq $((7 - 10#$(date +%H) / 3))); do key Right; done
key Down
key Down
key Return
tomorrow=$(date -d tomorrow +%F)
wait_log "time selected ${tomorrow}T21:00" 30 || fail "the selector did not select tomorrow 21:00"
sleep 2
shot 5_tomorrow

# 6. Tab twice to the header, Right, Return: that service plays; the guide
# again, Back to live TV.
key Tab
key Tab
key Right
key Return
begin=$(date +%s%N)
wait_log "guide plays Boreal" 10 || fail "the header did not play Boreal"
wait_log "$started" 30 || fail "Boreal did not start"
echo "Boreal played after $(( ($(date +%s%N) - begin) / 1000000 )) ms"
shot 6_boreal
key e
wait_log "slot_hideProgramInfoCard" 30 || fail "no guide the second time"
wait_pixel 60x37 "$dark_top" || fail "no guide top bar the second time"
# Boreal, now on air, in the on-air colour: the mark of the header it was
# played from went with the focus.
wait_pixel 450x100 "$blue" 10 || fail "Boreal's header is not in the on-air colour"
shot 6_guide_again

# 7. Boreal's schedule comes while the guide is open on it. The guide opened
# with nothing of Boreal's on air; the multiplex is rewritten in place (the
# tuner reads its file as it plays) with "Late Film", on since the current
# half hour and on into the next block, in tables of a new version. The
# focus goes to it; Down steps on, as a viewer would, to the next block,
# whose first row is the film again, marked as continuing.
tail -n +"$((log_mark + 1))" "$work/out.log" | grep -q "focus on Late Film" &&
  fail "Boreal's film was in the guide before its schedule came"
wait "$late_writer" || { cat "$work/late.log"; fatal "no multiplex with Boreal's schedule"; }
mark_log
late_begin=$SECONDS
cat "$work/late.ts" >"$work/vtuner/474000.ts"
if wait_log "\[ESGView\] focus on Late Film$" 120; then
  echo "Boreal's schedule reached the guide after $((SECONDS - late_begin)) s"
  sleep 1
  shot 7_late_schedule
  continued=false
  for _ in $(seq 24); do
    key Down
    wait_log "\[ESGView\] focus on " 10 || continue
    if tail -n +"$((log_mark + 1))" "$work/out.log" | grep -q "continues from an earlier block: Late Film$"; then
      continued=true
      break
    fi
  done
  $continued || fail "Late Film does not continue in the next block"
  sleep 1
  shot 7_late_continued
else
  fail "the focus did not go to Late Film when Boreal's schedule came"
fi
key BackSpace
sleep 2
shot 6_live

finish_program
# Its timed log, for where the time of a step went.
cp "$work/out.log" "$artifacts/guide_program.log"
# The timer made from the card, in the recorder's schedulings (or already
# recorded on a slow run).
"$vimbalcli" --data "$work/data" --lib "$lib" --tuner "$work/vtuner" wait 3000 schedulings recordings close \
  >"$work/timers.log" 2>&1
grep -qE "^(scheduling|recording) .*Record Me$" "$work/timers.log" ||
  { cat "$work/timers.log"; fail "no timer for Record Me"; }
[ "$failures" = 0 ] || { tail -n 200 "$work/out.log"; exit 1; }
echo "PASS"
