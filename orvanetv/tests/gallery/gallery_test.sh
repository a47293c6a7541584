#!/bin/sh
# Renders every gallery entry offscreen into OUT and fails on an empty or
# one-colour picture or a Qt warning. The screens people meet first are also
# rendered from a 640x480 window to 4K with the layout check (widgets and
# their children leaving the screen, widgets of one layout over each other,
# texts over each other, icons over texts); a finding fails the test. Each
# picture is one start of the gallery: the entries' shots catch their
# animations just after a cold start, and some entries set the clock.
set -u
gallery=$1
out=$2
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
failed=0
layout_entries="card-programme card-notification guide settings-general maintenance-wizard-country maintenance-wizard-about
  maintenance-wizard-wifi-receiver maintenance-wizard-receiver strip-services view-bar-live timed-recording
  indicators preview-image buttons wheels text-widgets card-flip card-slide card-crossfade card-programme-flipping"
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
for name in $layout_entries; do
  for size in 640x480 1024x600 1920x1080 3840x2160; do
    if "$gallery" "$name" --size "$size" --out "$out/$name-$size.png" --wait 50 --layout; then
      echo "ok   $name $size"
    else
      echo "LAYOUT $name $size"
      failed=1
    fi
  done
done
exit $failed
