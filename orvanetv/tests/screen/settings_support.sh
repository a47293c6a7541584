# Sourced by the settings journeys after journey_support.sh: the settings
# screen's tabs at 1280x720, awaited by their underline, and clicks.

# The underline of tab $1 (0 General ... 5 About with the six tabs of these
# journeys) is the theme's teal; waits up to ${2:-45} s for it.
tab_underline_x() { echo $(( 129 + 210 * $1 )); }
pixel_at() {  # <x> <y>: "r g b"
  import -window root -crop 1x1+"$1"+"$2" -depth 8 txt:- 2>/dev/null |
    grep -oE '\([0-9]+,[0-9]+,[0-9]+' | tr -d '(' | tr , ' '
}
is_teal() { [ -n "${3:-}" ] && [ "$2" -gt 130 ] && [ "$3" -gt 110 ] && [ "$1" -lt 90 ]; }
# Tab $1's underline is teal from end to end and the next tab's line is the
# dark rule.
tab_is_current() {
  local r g b x other=$(( ($1 + 1) % 6 )) left=$(( 24 + 210 * $1 ))
  for x in $((left + 10)) $((left + 90)) $((left + 170)); do
    is_teal $(pixel_at "$x" 147) || return 1
  done
  read -r r g b <<<"$(pixel_at "$(tab_underline_x "$other")" 147)"
  [ -n "${b:-}" ] && [ "$r" -lt 40 ] && [ "$g" -lt 60 ] && [ "$b" -lt 80 ]
}
wait_tab() {
  local begin=$SECONDS
  while [ $((SECONDS - begin)) -lt "${2:-45}" ]; do
    tab_is_current "$1" && return 0
    sleep 0.3
  done
  return 1
}
# Opens the settings screen (S) on its first tab.
open_settings() {
  # A key while the start is still busy may be lost: S again, settings
  # consume it.
  local try
  for try in 1 2 3 4; do
    key s
    wait_tab 0 20 && return 0
  done
  fail "the settings screen did not open"
  return 1
}
# From the current tab $1 to tab $2 by RIGHT or LEFT.
go_to_tab() {
  local at=$1 to=$2
  while [ "$at" -ne "$to" ]; do
    if [ "$at" -lt "$to" ]; then key Right; at=$((at + 1)); else key Left; at=$((at - 1)); fi
    wait_tab "$at" || { fail "tab $at did not come"; return 1; }
  done
}
click_at() { mark_log; xdotool mousemove "$1" "$2" click 1; }
