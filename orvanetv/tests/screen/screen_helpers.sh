# Sourced by the screen tests and the first pass: waits for log lines,
# settled screens and pictures at the screen's centre. Needs $work, a
# scratch folder, and DISPLAY.

# The waits' limits are hang guards. A machine of fewer than four cores runs
# a journey beside other tests at a fraction of its speed: there they are
# three times as long (JOURNEY_WAIT_SCALE sets the factor).
if [ -z "${JOURNEY_WAIT_SCALE:-}" ]; then
  if [ "$(nproc)" -lt 4 ]; then JOURNEY_WAIT_SCALE=3; else JOURNEY_WAIT_SCALE=1; fi
fi
export JOURNEY_WAIT_SCALE
# $1 seconds of a wait's limit, scaled.
guard() { echo $(( $1 * JOURNEY_WAIT_SCALE )); }

# Waits until the file $1 holds a line matching the extended expression $2
# (up to ${3:-30} s).
wait_log() {
  local begin=$SECONDS limit
  limit=$(guard "${3:-30}")
  while [ $(( SECONDS - begin )) -lt "$limit" ]; do
    grep -qE -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  grep -qE -- "$2" "$1" 2>/dev/null
}
# Opens the guide over live TV and, with Return, the card of the programme
# in focus, the one running now (a guide without a focused cell focuses one
# on DOWN). Its title lands in $title. $1 is the program's log.
open_card_of_programme_on_now() {
  local log=$1 mark
  mark=$(wc -l <"$log")
  xdotool key e
  wait_log "$log" "slot_hideProgramInfoCard" 60 || { fail "e did not open the guide"; return 1; }
  wait_log "$log" "\[ESGView\] focus on [^n]" 10 || xdotool key Down
  wait_log "$log" "\[ESGView\] focus on [^n]" 30 || { fail "the guide has no programme in focus"; return 1; }
  title=$(tail -n +"$((mark + 1))" "$log" | grep "\[ESGView\] focus on " | tail -1 | sed 's/.*focus on //')
  xdotool key Return
  wait_log "$log" "programme card for $title at" 30 || { fail "Return gave no card for $title"; return 1; }
}
# True when the pictures $1 and $2 differ in at most ${3:-0} pixels (3 % fuzz).
same_picture() {
  local differing
  differing=$(compare -metric AE -fuzz 3% "$1" "$2" null: 2>&1 | awk '{print int($1)}')
  [ "${differing:-1}" -le "${3:-0}" ]
}
# Screenshots the whole screen into $1 once it is painted, differs from the
# picture $2 (when given) and two shots in a row agree: the screen after a
# key has settled (up to 45 s). False with the last shot kept otherwise.
shoot_settled() {
  local out=$1 previous=${2:-} last="$work/settle_last.png" now="$work/settle_now.png" begin=$SECONDS limit
  limit=$(guard 45)
  rm -f "$last"
  while [ $(( SECONDS - begin )) -lt "$limit" ]; do
    import -window root "$now"
    if [ "$(identify -format %k "$now")" -gt 16 ] && { [ -z "$previous" ] || ! same_picture "$now" "$previous"; }; then
      if [ -f "$last" ] && same_picture "$now" "$last"; then
        cp "$now" "$out"
        return 0
      fi
      cp "$now" "$last"
    fi
    sleep 0.3
  done
  cp "$now" "$out"
  return 1
}
# "<mean brightness 0-100> <colours> <r> <g> <b>" of the screen's centre
# 240x160 in the picture $1 (the average colour in 0-255).
centre_of() {
  convert "$1" -gravity center -crop 240x160+0+0 +repage \
    -format "%[fx:int(100*mean)] %k %[fx:int(255*mean.r)] %[fx:int(255*mean.g)] %[fx:int(255*mean.b)]" info:
}
# Screenshots into $1 until the centre shows a moving picture: bright (the
# dark backgrounds and their busy wheel stay below), many colours, and
# changed between two shots (up to ${2:-30} s).
shoot_moving() {
  local out=$1 tenths=$(( $(guard "${2:-30}") * 10 )) begin=$SECONDS earlier="$work/moving_earlier.png"
  import -window root "$earlier"
  while [ $(( (SECONDS - begin) * 10 )) -lt "$tenths" ]; do
    sleep 0.3
    import -window root "$out"
    read -r mean colours _ <<<"$(centre_of "$out")"
    if [ "$mean" -ge 30 ] && [ "$colours" -ge 64 ]; then
      convert "$out" -gravity center -crop 240x160+0+0 +repage "$work/moving_a.png"
      convert "$earlier" -gravity center -crop 240x160+0+0 +repage "$work/moving_b.png"
      same_picture "$work/moving_a.png" "$work/moving_b.png" || return 0
    fi
    cp "$out" "$earlier"
  done
  return 1
}
# Waits until the screen's centre is lit, a picture in place of the black
# surface (up to ${1:-60} s).
wait_picture() {
  local mean _rest begin=$SECONDS limit
  limit=$(guard "${1:-60}")
  while [ $(( SECONDS - begin )) -lt "$limit" ]; do
    import -window root "$work/lit.png"
    read -r mean _rest <<<"$(centre_of "$work/lit.png")"
    [ "$mean" -ge 10 ] && return 0
    sleep 0.3
  done
  return 1
}
