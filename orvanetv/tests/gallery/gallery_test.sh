#!/bin/sh
# Renders every gallery entry offscreen into OUT and fails on an empty or
# one-colour picture or a Qt warning.
set -u
gallery=$1
out=$2
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
failed=0
names=$("$gallery" --list | cut -f1) || exit 1
[ -n "$names" ] || { echo "no gallery entries"; exit 1; }
for name in $names; do
  if "$gallery" "$name" --size 1280x720 --out "$out/$name.png" --wait 50 --check; then
    echo "ok   $name"
  else
    echo "FAIL $name"
    failed=1
  fi
done
exit $failed
