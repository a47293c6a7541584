#!/bin/sh
# Renders every gallery entry offscreen into OUT and fails on an empty or
# one-colour picture or a Qt warning.
#   gallery_test.sh GALLERY OUT            every entry at 1280x720
#   gallery_test.sh GALLERY OUT SIZE...    every entry at each size, with the
#                                          layout check
#   gallery_test.sh GALLERY OUT SIZE I/N   the same for the I-th of N equal
#                                          parts of the entries (I from 1)
# The layout check fails on widgets and their children leaving the screen,
# widgets of one layout over each other, texts over each other and icons
# over texts. Each picture is one start of the gallery: the entries' shots
# catch their animations just after a cold start, and some entries set the
# clock.
set -u
gallery=$1
out=$2
shift 2
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
failed=0
names=$("$gallery" --list | cut -f1) || exit 1
[ -n "$names" ] || { echo "no gallery entries"; exit 1; }
case ${2:-} in
  */*)
    part=${2%/*} parts=${2#*/}
    names=$(echo "$names" | awk -v part="$part" -v parts="$parts" '(NR - 1) % parts == part - 1')
    [ -n "$names" ] || { echo "no gallery entries in part $2"; exit 1; }
    set -- "$1"
    ;;
esac
if [ $# -eq 0 ]; then
  for name in $names; do
    if "$gallery" "$name" --size 1280x720 --out "$out/$name.png" --wait 50 --check; then
      echo "ok   $name"
    else
      echo "FAIL $name"
      failed=1
    fi
  done
  exit $failed
fi
for size in "$@"; do
  for name in $names; do
    if "$gallery" "$name" --size "$size" --out "$out/$name-$size.png" --wait 50 --layout; then
      echo "ok   $name $size"
    else
      echo "LAYOUT $name $size"
      failed=1
    fi
  done
done
exit $failed
