#!/usr/bin/env bash
# X servers of x_server.sh started side by side: 24 at once, while four
# loops start and end more beside them. Each of the 24 gets a number of its
# own and stays reachable for some seconds, also by its socket file alone
# (as a client in another network namespace reaches it), and each server
# of the loops answers once started.
# x_server_test.sh [servers] [seconds]
set -uo pipefail
command -v Xvfb >/dev/null || { echo "Xvfb missing (tools/setup.sh installs it)"; exit 77; }
command -v xdpyinfo >/dev/null || { echo "xdpyinfo missing (tools/setup.sh installs it)"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
servers=${1:-24} seconds=${2:-6}
work=$(mktemp -d)
mkdir "$work/log"
# The servers go with the shells that started them: a running job's pid
# is not given to another process, and its children are its own.
cleanup() {
  local job
  touch "$work/stop"
  for job in $(jobs -rp); do pkill -TERM -P "$job"; done
  wait
  rm -rf "$work"
}
trap cleanup EXIT

# A client in a network namespace of its own sees no abstract sockets.
by_file=()
unshare --net true 2>/dev/null && by_file=(unshare --net)
# True when display $1 answers; by its socket file too where that can be
# tried.
answers() {
  xdpyinfo -display "$1" >/dev/null 2>&1 || return 1
  [ ${#by_file[@]} -eq 0 ] || "${by_file[@]}" xdpyinfo -display "$1" >/dev/null 2>&1
}

# One server in a shell of its own: "<display> <pid>" lands in $1.
serve() {
  . "$here/x_server.sh"
  start_x_server 640x480x24 "$work/log/${1##*/}" || { echo "failed" >"$1"; return; }
  echo "$DISPLAY $x_server_pid" >"$1.new" && mv "$1.new" "$1"
  wait "$x_server_pid"
}
# Starts and ends servers until told to stop; a started one that does not
# answer is written to $1.
churn() {
  . "$here/x_server.sh"
  while [ ! -e "$work/stop" ]; do
    start_x_server 640x480x24 "$work/log/${1##*/}" || { echo "no server" >>"$1"; return; }
    answers "$DISPLAY" || echo "$DISPLAY did not answer" >>"$1"
    kill "$x_server_pid"
    wait "$x_server_pid" 2>/dev/null
  done
}

for i in $(seq "$servers"); do serve "$work/server.$i" & done
churners=()
for i in 1 2 3 4; do
  churn "$work/churn.$i" &
  churners+=($!)
done
for i in $(seq "$servers"); do
  for _ in $(seq 1200); do [ -s "$work/server.$i" ] && break; sleep 0.05; done
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
displays=$(cat "$work"/server.* | cut -d' ' -f1)
echo "displays:" $displays
[ "$(echo "$displays" | grep -c '^:[0-9]*$')" = "$servers" ] || fail "not all $servers servers started"
[ "$(echo "$displays" | sort -u | wc -l)" = "$servers" ] || fail "two servers on one number"

rounds=0
begin=$SECONDS
while [ $((SECONDS - begin)) -lt "$seconds" ] || [ "$rounds" -lt 2 ]; do
  rounds=$((rounds + 1))
  for display in $displays; do
    answers "$display" || fail "round $rounds: $display did not answer"
  done
done
touch "$work/stop"
wait "${churners[@]}"
cat "$work"/churn.[0-9] 2>/dev/null | sed 's/^/FAIL: churn: /'
churned=$(cat "$work"/churn.[0-9] 2>/dev/null | wc -l)
echo "$rounds rounds over $servers servers$([ ${#by_file[@]} -gt 0 ] && echo ", also by socket file")"
[ $((failures + churned)) -eq 0 ]
