#!/usr/bin/env bash
# The Wi-Fi receiver card by keys, under a 1280x720 Xvfb, in a private
# network and mount namespace: our own system bus and avahi-daemon on
# loopback, two receivers published with avahi-publish, and OrvaneTV with
# the test network receiver among its plug-ins, no channels yet. The card
# lists both; Down brings the cursor to the second row and Return takes
# it, the row under the cursor; Escape ends the program. Needs root.
# Shots: wifi_receiver_*.png.
# wifi_receiver_journey_test.sh <OrvaneTV> <library folder> <network receiver module> <built theme> <artifacts>
set -uo pipefail
skip() { echo "SKIPPED: $*"; exit 77; }

if [ "${1:-}" != "--inside" ]; then
  for tool in unshare dbus-daemon avahi-daemon avahi-publish ip xdotool; do
    command -v "$tool" >/dev/null || skip "$tool missing (tools/setup.sh installs it)"
  done
  [ "$(id -u)" = 0 ] || skip "needs root for a private network namespace"
  unshare --net --mount --fork true 2>/dev/null || skip "needs root for a private network namespace"
  exec unshare --net --mount --fork "$0" --inside "$@"
fi
shift
program=$1 libs=$2 wifi_device=$3 theme=$4 artifacts=$5
export XVFB_SCREEN=1280x720x24
here=$(cd "$(dirname "$0")" && pwd)
# X sockets of our own: the network namespace hides the servers outside,
# so an Xvfb here takes a display number in use there and would replace
# that server's socket file, cutting off the other screen tests' clients.
mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix || skip "no private X socket folder"
. "$here/xvfb_session.sh"

# The private bus and avahi-daemon, answering on loopback only.
. "$here/../avahi/private_avahi.sh"
start_private_avahi "$work" || fatal "no private Avahi"

# The service type the test network receiver announces.
publish() {  # <name> <port>
  avahi-publish -s "$1" _testrx._tcp "$2" >"$work/publish_$2.txt" 2>&1 &
  pids+=($!)
}
publish "Living Room" 5555
publish "Küche" 5556
for port in 5555 5556; do
  wait_log "$work/publish_$port.txt" "Established" 20 || fatal "the receiver on port $port was not published"
done

# The build's plug-ins and the test network receiver beside them.
mkdir -p "$work/lib"
ln -s "$libs"/* "$work/lib/"
ln -s "$wifi_device" "$work/lib/wifi_device.so"
# Past the licence: the screen of a program without channels.
mkdir -p "$XDG_CONFIG_HOME/Zemta Technologies"
printf '[application]\ngeneral\\uuid={6f1c2a1e-0b7d-4c55-9a3e-2d4f00c0ffee}\ngeneral\\eula-accepted=true\n' \
  >"$XDG_CONFIG_HOME/Zemta Technologies/ZemtaHub.conf"

log="$work/program.log"
ORVANE_DEBUG=1 "$program" -t "$theme" -d "$work/data" -l "$work/lib" >"$log" 2>&1 &
pid=$!
pids+=("$pid")
# Each receiver found is offered at once: the card fills row by row.
wait_log "$log" "Wi-Fi receivers found \(card shown\): .+ \| " 120 || fatal "the card did not list both receivers"
rows=$(grep "Wi-Fi receivers found (card shown): " "$log" | tail -n1 | sed 's/.*): //')
IFS='|' read -r -a names <<<"${rows// | /|}"

# The busy wheel turns at the centre while no tuner is there: the screen is
# settled when the right-hand part, where the card stands, stays the same
# in two shots in a row (and differs from the picture $2 when given).
card_settled() {  # <out> [<picture before>]
  local out=$1 previous=${2:-} now="$work/card_now.png" last="$work/card_last.png" begin=$SECONDS limit
  limit=$(guard 45)
  rm -f "$last"
  [ -n "$previous" ] && convert "$previous" -crop 560x720+720+0 +repage "$work/card_before.png"
  while [ $(( SECONDS - begin )) -lt "$limit" ]; do
    import -window root "$out"
    convert "$out" -crop 560x720+720+0 +repage "$now"
    if [ -z "$previous" ] || ! same_picture "$now" "$work/card_before.png"; then
      [ -f "$last" ] && same_picture "$now" "$last" && return 0
      cp "$now" "$last"
    fi
    sleep 0.3
  done
  return 1
}
card_settled "$artifacts/wifi_receiver_1_card.png" || fail "the card did not settle"

# Down moves the cursor one row, Return takes the row under it. The cursor
# starts on no row or on the first: Down until it is on the second, each
# key once the card has logged the one before.
press_down() {
  local before
  before=$(grep -c "Wi-Fi card cursor on row" "$log")
  xdotool key Down
  for _ in $(seq "$(guard 200)"); do
    [ "$(grep -c "Wi-Fi card cursor on row" "$log")" -gt "$before" ] && break
    sleep 0.1
  done
  cursor=$(grep "Wi-Fi card cursor on row" "$log" | tail -n1 | sed 's/.*on row //')
}
press_down
[ "$cursor" = 1 ] || press_down
[ "$cursor" = 1 ] || fatal "Down left the cursor on row $cursor, not on the second"
card_settled "$artifacts/wifi_receiver_2_cursor.png" "$artifacts/wifi_receiver_1_card.png" ||
  fail "the cursor on the second row did not show"
xdotool key Return
wait_log "$log" "Wi-Fi receiver chosen: " 30 || fatal "Return chose no receiver"
chosen=$(grep "Wi-Fi receiver chosen: " "$log" | tail -n1 | sed 's/.*chosen: //')
echo "rows: $rows; chosen: $chosen"
[ "$chosen" = "${names[1]}" ] || fail "Return chose \"$chosen\", not \"${names[1]}\", the row under the cursor"

xdotool key Escape
wait_exit "$pid" 60
[ "$code" = 0 ] || fail "Escape gave exit $code"
if grep -qE "ERROR: (Address|Leak)Sanitizer|runtime error:" "$log"; then
  grep -E -A12 "ERROR: (Address|Leak)Sanitizer|runtime error:" "$log" | head -n 60
  fail "sanitizer report"
fi
cp "$log" "$artifacts/wifi_receiver_program.log"
[ "$failures" = 0 ] || { tail -60 "$log"; exit 1; }
echo "PASS"
