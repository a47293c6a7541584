# Sourced by the screen tests: a private Xvfb (1280x1024), a scratch folder
# $work removed at exit with every process listed in $pids, fail(), and
# waits for windows and for processes to end.
# Needs "$artifacts" set; skips (exit 77) without Xvfb.
command -v Xvfb >/dev/null || { echo "Xvfb missing (tools/setup.sh installs it)"; exit 77; }
mkdir -p "$artifacts"

. "$(dirname "${BASH_SOURCE[0]}")/../jobs.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../x_server.sh"

work=$(mktemp -d)
pids=()
cleanup() {
  if [ -n "${watchdog_pid:-}" ] && job_running "$watchdog_pid"; then
    pkill -P "$watchdog_pid" 2>/dev/null
    kill "$watchdog_pid" 2>/dev/null
  fi
  kill_jobs KILL "${pids[@]}"
  [ -n "${xvfb_pid:-}" ] && kill_jobs TERM "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A journey past its limit (JOURNEY_LIMIT seconds, below ctest's timeout)
# says where it stood and ends, so that its output is not lost to a kill.
show_logs() {
  local log
  for log in "$work"/*.log; do
    [ -f "$log" ] || continue
    echo "--- the end of $(basename "$log"):"
    tail -n 40 "$log"
  done
}
over_limit() {
  local p begin=$SECONDS
  echo "FAIL: the journey ran past its limit of ${JOURNEY_LIMIT} s"
  show_logs
  # A program that stopped answering shows where it waits; ctest's kill
  # comes a minute after the limit.
  for p in "${pids[@]}"; do
    [ $((SECONDS - begin)) -lt 30 ] && kill -0 "$p" 2>/dev/null || continue
    echo "--- where $(cat /proc/"$p"/comm 2>/dev/null) ($p) stands:"
    thread_stacks "$p" 20
  done
  exit 1
}
# A failure the rest of the journey cannot go on from.
fatal() {
  fail "$*"
  show_logs
  exit 1
}
if [ -n "${JOURNEY_LIMIT:-}" ]; then
  trap over_limit USR1
  (sleep "$JOURNEY_LIMIT" && kill -USR1 $$) >/dev/null 2>&1 &
  watchdog_pid=$!
fi

start_x_server "${XVFB_SCREEN:-1280x1024x24}" "$work/xvfb.log" || fatal "no X server started"
xvfb_pid=$x_server_pid
export QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
# An abort prints its stack, and glibc's fatal messages go to stderr, not the tty.
export ASAN_OPTIONS="detect_leaks=0:handle_abort=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LIBC_FATAL_STDERR_=1
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# Waits until a window whose tree line holds the text $1 is mapped (up to 20 s).
# A window is created with its geometry before it maps: only a viewable one
# counts, since a key typed before goes to no window of ours.
wait_window() {
  local id
  for _ in $(seq "$(guard 200)"); do
    for id in $(xwininfo -root -tree 2>/dev/null | grep -F -- "$1" | awk '{print $1}'); do
      xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" && return 0
    done
    sleep 0.1
  done
  return 1
}
# Waits for a process to end (up to $2 s); its exit code lands in $code.
wait_exit() {
  local pid=$1 limit begin=$SECONDS
  limit=$(guard "$2")
  while kill -0 "$pid" 2>/dev/null; do
    [ $((SECONDS - begin)) -ge "$limit" ] && { code=timeout; return; }
    sleep 0.05
  done
  wait "$pid"
  code=$?
}
# A program that did not end (pid $1): the end of its log $2 from line $3
# on (default: all), the X focus and where each of its threads stands (gdb,
# when installed, names the frames).
report_hang() {
  local pid=$1 log=$2 from=${3:-1}
  echo "The program ($pid) did not end; the end of $(basename "$log") from line $from:"
  tail -n +"$from" "$log" | tail -n 60
  echo "X input focus: $(xdotool getwindowfocus 2>&1)"
  thread_stacks "$pid" 60
}
# Where each thread of process $1 stands, within $2 s: gdb, when
# installed, names the frames (the main thread first); else each thread's
# state and wait channel.
thread_stacks() {
  local pid=$1 task
  if command -v gdb >/dev/null; then
    timeout "$2" gdb -p "$pid" -batch -nx -ex "set pagination off" -ex "thread apply all -ascending bt 20" 2>&1 |
      grep -E "^(Thread|#)" | head -n 600
  else
    for task in /proc/"$pid"/task/*; do
      echo "thread $(cat "$task/comm" 2>/dev/null): $(cut -d' ' -f3 "$task/stat" 2>/dev/null) $(cat "$task/wchan" 2>/dev/null)"
    done
  fi
}
# Screenshots the whole screen into $1 until it shows more than 16 colours
# (up to 20 s; a loaded machine paints late); the count lands in $colours.
shoot_painted() {
  for _ in $(seq "$(guard 40)"); do
    import -window root "$1"
    colours=$(identify -format "%k" "$1")
    [ "$colours" -gt 16 ] && return 0
    sleep 0.5
  done
  return 1
}

# Waiting for log lines, settled screens and moving pictures.
. "$(dirname "${BASH_SOURCE[0]}")/screen_helpers.sh"

# Turns leak checking on for programs that end normally: a leak makes the
# exit code 23. program_lsan.supp lists system-library leaks only.
leak_check_on() {
  local supp
  supp="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/program_lsan.supp"
  export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=1"
  export LSAN_OPTIONS="suppressions=$supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
}
