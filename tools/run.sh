#!/usr/bin/env bash
# Builds the system and starts the television program OrvaneTV on its
# built-in defaults: the default theme beside the program, data and plug-ins
# in the program's folder. Arguments go to OrvaneTV (-t theme folder, -d data
# folder, -l library folder, -u message to a running instance). The
# command-line client stays at build/release/bin/zemta-tv-cli.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"

build="$top/build/release"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "OrvaneTV needs a graphical session (DISPLAY is not set)." >&2
  echo "Without one: xvfb-run -s '-screen 0 1280x1024x24' $0" >&2
  exit 1
fi
exec "$build/bin/OrvaneTV" "$@"
