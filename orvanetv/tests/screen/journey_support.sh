# Sourced by the journeys after xvfb_session.sh: the multiplex and channels
# made ahead, the program started on
# $work/data with its debug log, waits for its log lines, keys and shots.
# Needs program, tvcli, tsgen, lib, theme, artifacts, record_in, record_for
# and remind_in.
. "$(dirname "${BASH_SOURCE[0]}")/guide_multiplex.sh"
prefix=${JOURNEY_PREFIX:-journey}
# A sanitizer build on a loaded machine shows the first frame late.
export ZEMTA_PLAYER_FIRST_FRAME_MS=${ZEMTA_PLAYER_FIRST_FRAME_MS:-60000}
# The pictures go through mpv's X11 output: its GPU output's EGL loads
# Mesa's software driver (swrast_dri.so), which leaves 112 bytes behind
# when it is unloaded at exit, where LeakSanitizer can no longer name the
# module to suppress it by.
export ZEMTA_PLAYER_VO=${ZEMTA_PLAYER_VO:-x11}

# The multiplex, a scan by the command-line client into the data folder, and
# settings past the licence and first-run pages.
prepare_channels() {
  write_guide_multiplex "$tsgen" "$work/vtuner" || { echo "FAIL: no multiplex"; return 1; }
  export TUNEWELL_VTUNER="$work/vtuner"
  "$tvcli" --data "$work/data" --tuner "$work/vtuner" >"$work/scan.log" 2>&1 ||
    { cat "$work/scan.log"; echo "FAIL: no scan"; return 1; }
  local folder="$XDG_CONFIG_HOME/Zemta Technologies"
  mkdir -p "$folder"
  printf '[application]\ngeneral\\uuid={6f1c2a1e-0b7d-4c55-9a3e-2d4f00c0ffee}\ngeneral\\eula-accepted=true\n' \
    >"$folder/ZemtaHub.conf"
}

start_program() {
  ORVANE_DEBUG=1 "$program" -t "$theme" -d "$work/data" -l "$lib" >"$work/out.log" 2>&1 &
  pid=$!
  pids+=("$pid")
}

# Waits up to $2 s (default 30) for a log line matching the extended
# regular expression $1, written after the last key.
log_mark=0
mark_log() { log_mark=$(wc -l <"$work/out.log"); }
# A program that has ended writes no more: the wait ends at once, and the
# first such wait shows the end of its log.
wait_log() {
  local limit begin=$SECONDS
  limit=$(guard "${2:-30}")
  while [ $((SECONDS - begin)) -lt "$limit" ]; do
    tail -n +"$((log_mark + 1))" "$work/out.log" | grep -qE -- "$1" && return 0
    if [ -n "${pid:-}" ] && ! kill -0 "$pid" 2>/dev/null; then
      tail -n +"$((log_mark + 1))" "$work/out.log" | grep -qE -- "$1" && return 0
      report_program_gone
      return 1
    fi
    sleep 0.2
  done
  return 1
}
reported_gone=
report_program_gone() {
  [ "$reported_gone" = "$pid" ] && return
  reported_gone=$pid
  echo "The program ($pid) has ended; the end of its log:"
  tail -n 120 "$work/out.log"
}
key() { mark_log; xdotool key "$@"; }
shot() { shoot_painted "$artifacts/${prefix}_$1.png" || fail "$1: the screen is flat ($colours colours)"; }

# A program that did not end: what it logged since the last key, and where
# each of its threads stands.
report_program_hang() {
  local program_pid=$pid
  [ -s "$work/program.pid" ] && program_pid=$(cat "$work/program.pid")
  report_hang "$program_pid" "$work/out.log" "$((log_mark + 1))"
}

# Escape ends the program: exit 0 and no sanitizer report (leaks at exit
# count too once the journey calls leak_check_on of xvfb_session.sh).
finish_program() {
  key Escape
  wait_exit "$pid" 60
  [ "$code" = 0 ] || fail "Escape gave exit $code"
  [ "$code" = timeout ] && report_program_hang
  if grep -qE "ERROR: (Address|Leak)Sanitizer|runtime error:" "$work/out.log"; then
    grep -E -A12 "ERROR: (Address|Leak)Sanitizer|runtime error:" "$work/out.log" | head -n 60
    fail "sanitizer report"
  fi
}
