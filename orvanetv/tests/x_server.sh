# Sourced by tests that need an X server: start_x_server starts Xvfb on a
# display number of its own and exports DISPLAY.
#
# Our servers take numbers from 400 on, each claimed by an flock on
# /tmp/.zemta-x-<number>.lock that the server holds for its whole life (the
# same files as the C++ tests' and benchmarks' x_server.h). The claim keeps
# our servers apart: Xvfb left to choose its number (-displayfd) takes no
# lock file, and a number freed by a server that is still ending can go to
# the next one while the ending server has yet to remove its socket file,
# which then takes the new server's file with it. Xvfb's own lock file
# (it takes one when given a number and no -displayfd) keeps out servers
# started by anyone else.
x_server_first=400
x_server_count=200

# True once the Xvfb of pid $2 owns display $1 and takes connections.
x_server_answers() {
  local owner=
  read -r owner <"/tmp/.X$1-lock" 2>/dev/null
  [ "$owner" = "$2" ] && xdpyinfo -display ":$1" >/dev/null 2>&1
}

# start_x_server <screen, e.g. 1280x720x24> <log file>
# Sets x_server_pid and exports DISPLAY; fails when no number could be had.
start_x_server() {
  local screen=$1 log=$2 i number lock claim waited
  for ((i = 0; i < x_server_count; i++)); do
    number=$((x_server_first + (BASHPID + i) % x_server_count))
    lock="/tmp/.zemta-x-$number.lock"
    [ -e "$lock" ] || { : >>"$lock" && chmod 666 "$lock"; } 2>/dev/null
    exec {claim}<"$lock" 2>/dev/null || continue
    if ! flock -n "$claim"; then
      exec {claim}<&-
      continue
    fi
    # -noreset: a server that resets when its last client leaves refuses
    # the next one meanwhile.
    Xvfb ":$number" -screen 0 "$screen" -nolisten tcp -noreset >"$log" 2>&1 &
    x_server_pid=$!
    # From here on the server alone holds the claim.
    exec {claim}<&-
    # A hang guard: a loaded machine starts Xvfb in a second or two.
    for ((waited = 0; waited < 1200; waited++)); do
      if ! kill -0 "$x_server_pid" 2>/dev/null; then
        # The number is a server's of someone else: the next one.
        wait "$x_server_pid" 2>/dev/null || true
        x_server_pid=
        continue 2
      fi
      if x_server_answers "$number" "$x_server_pid"; then
        export DISPLAY=":$number"
        return 0
      fi
      sleep 0.05
    done
    kill "$x_server_pid"
    wait "$x_server_pid" 2>/dev/null || true
    x_server_pid=
    return 1
  done
  return 1
}
