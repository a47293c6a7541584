#!/usr/bin/env bash
# OrvaneTV under its own Xvfb (1280x1024): start, close, settings, the
# missing-theme box, one instance per user, an unusable settings file and
# kill -TERM. Screenshots go to $ARTIFACTS.
# program_test.sh <OrvaneTV> <x_key_sender> <source theme> <built theme> <artifacts>
set -uo pipefail
program=$1 sender=$2 source_theme=$3 built_theme=$4 artifacts=$5
. "$(dirname "$0")/xvfb_session.sh"
leak_check_on
mkdir -p "$work/data" "$work/empty"

keys() { if command -v xdotool >/dev/null; then xdotool key "$@"; else "$sender" "$@"; fi; }
# Starts the program in the background; its pid lands in $last.
start() {
  echo "=== OrvaneTV $*" >>"$work/out.log"
  "$program" "$@" >>"$work/out.log" 2>&1 & last=$!; pids+=($last)
}

conf="$XDG_CONFIG_HOME/Zemta Technologies/ZemtaHub.conf"

# 1. Start, first paint, close with Escape. A close typed while the start
# still runs is carried out at its end, which under the sanitizers on a
# loaded machine can be half a minute away.
start -t "$built_theme" -d "$work/data"; a=$last
wait_window "1280x1024+0+0" || fail "no full-screen window"
shoot_painted "$artifacts/orvanetv_start.png" || fail "the screen is flat ($colours colours)"
keys Escape
t0=$(date +%s%N)
wait_exit "$a" 60
ms=$(( ($(date +%s%N) - t0) / 1000000 ))
echo "Escape -> exit $code after $ms ms"
[ "$code" = 0 ] || fail "Escape gave exit $code"
# QSettings writes the key application/general/uuid as [application] general\uuid.
uuid=$(grep -E '^general\\uuid=' "$conf" 2>/dev/null | head -n1)
echo "settings: $uuid"
[[ "$uuid" =~ ^general.uuid=\{[0-9a-f-]{36}\}$ ]] || fail "no braced installation id in $conf"

# 2. The source theme (no rendered pictures) and a rerun keep the id.
start -t "$source_theme" -d "$work/data"; a=$last
wait_window "1280x1024+0+0" || fail "no window with the source theme"
keys Escape
wait_exit "$a" 60
[ "$code" = 0 ] || fail "second run exit $code"
[ "$(grep -E '^general\\uuid=' "$conf" | head -n1)" = "$uuid" ] || fail "the installation id changed"

# 3. No theme: the critical box, nothing else of ours; Return gives 255.
start -t "$work/empty/" -d "$work/data"; a=$last
wait_window '"Zemta Technologies"' || fail "no message box"
sleep 1
import -window root "$artifacts/orvanetv_missing_theme.png"
# Qt's unmapped 1x1 client-leader window does not count.
ours=$(xwininfo -root -tree | grep -E '"(OrvaneTV|ZemtaHub|Zemta Technologies)"' | grep -vc ' 1x1+')
[ "$ours" = 1 ] || fail "$ours windows of ours with the box"
keys Return
wait_exit "$a" 20
echo "missing theme -> exit $code"
[ "$code" = 255 ] || fail "missing theme gave exit $code"

# 4. One instance: B hands its message to A and ends; after kill -9 of A a
#    new start is the first again.
ORVANE_DEBUG=1 "$program" -t "$built_theme" -d "$work/data" >"$work/a.log" 2>&1 &
a=$!; pids+=($a)
wait_window "1280x1024+0+0" || fail "A has no window"
# Deadlines, not delays: a loaded machine starts a sanitised Qt program slowly.
start -t "$built_theme" -u hello; b=$last
wait_exit "$b" 30
[ "$code" = 0 ] || fail "B gave $code"
start -t "$built_theme" -u ""; b=$last
wait_exit "$b" 30
[ "$code" = 0 ] || fail "B with an empty message gave $code"
for _ in $(seq 100); do
  grep -q "message received: Wake up!$" "$work/a.log" && break
  sleep 0.1
done
hello=$(grep -c "message received: hello$" "$work/a.log")
wake=$(grep -c "message received: Wake up!$" "$work/a.log")
echo "A logged hello $hello, wake-up $wake time(s)"
[ "$hello" = 1 ] || fail "A logged hello $hello times"
[ "$wake" = 1 ] || fail "A logged the wake-up $wake times"
# The messages brought A to the front again, full screen.
kill -0 "$a" 2>/dev/null || fail "A ended after the messages"
wait_window "1280x1024+0+0" || fail "A lost its full-screen window"
shoot_painted "$artifacts/orvanetv_after_wake_up.png" || fail "after the wake-up the screen is flat ($colours colours)"
kill -9 "$a"; wait "$a" 2>/dev/null
ORVANE_DEBUG=1 "$program" -t "$built_theme" -d "$work/data" >"$work/c.log" 2>&1 &
c=$!; pids+=($c)
sleep 3
kill -0 "$c" 2>/dev/null || fail "after kill -9 the new start did not stay"
wait_window "1280x1024+0+0" || fail "the new first instance has no window"
# The tree lists a window before it is mapped, and a key typed before then
# reaches no window of the program. A painted screen is a mapped one.
shoot_painted "$artifacts/orvanetv_new_first_instance.png" || fail "the new first instance's screen is flat ($colours colours)"
keys Escape
wait_exit "$c" 60
[ "$code" = 0 ] || fail "new first instance exit $code"
if [ "$code" = timeout ]; then
  report_hang "$c" "$work/c.log"
  # Step 5 needs the first instance gone.
  kill -9 "$c"; wait "$c" 2>/dev/null
fi
cat "$work/c.log" >>"$work/out.log"

# 5. A settings file that cannot be used (a folder in its place) is told
#    once; kill -TERM then runs the close: exit 0, the catalogue closed.
mv "$conf" "$work/kept.conf" && mkdir "$conf"
ORVANE_DEBUG=1 "$program" -t "$built_theme" -d "$work/data" >"$work/term.log" 2>&1 &
a=$!; pids+=($a)
for _ in $(seq 300); do grep -q "Settings file cannot be used" "$work/term.log" && break; sleep 0.1; done
grep -q "Settings file cannot be used" "$work/term.log" || fail "no settings notice"
sleep 1
import -window root "$artifacts/orvanetv_settings_notice.png"
keys Return
# The start goes on after the notice; the signal comes once it has loaded the plug-ins.
for _ in $(seq 300); do grep -q "slot_pluginConfigurationsUpdated" "$work/term.log" && break; sleep 0.1; done
kill -TERM "$a"
wait_exit "$a" 60
echo "kill -TERM -> exit $code"
[ "$code" = 0 ] || fail "kill -TERM gave exit $code"
grep -q "terminate requested" "$work/term.log" || fail "the signal did not reach the controller"
grep -q "quit()" "$work/term.log" || fail "the catalogue was not closed"
[ "$(grep -c "Settings file cannot be used" "$work/term.log")" = 1 ] || fail "the settings notice came more than once"
grep -E -A12 "ERROR: (Address|Leak)Sanitizer|runtime error:" "$work/term.log" | head -n 40
grep -qE "ERROR: (Address|Leak)Sanitizer|runtime error:" "$work/term.log" && fail "sanitizer report after kill -TERM"
rmdir "$conf" && mv "$work/kept.conf" "$conf"

[ "$failures" = 0 ] || { echo "--- program output"; cat "$work/out.log"; exit 1; }
echo "all screens passed"
