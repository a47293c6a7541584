#!/usr/bin/env bash
# Builds the system and starts the command-line television client: it scans
# the virtual tuner (generated multiplexes, or the captures named in
# TUNEWELL_VTUNER) and prints the channel list with the programmes on now and
# next. Arguments go to zemta-tv-cli (--help lists them).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"

build="$top/build/release"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"

exec "$build/bin/zemta-tv-cli" --data "$build/tv-data" "$@"
