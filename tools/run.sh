#!/usr/bin/env bash
# Builds the system and starts it on its embedded defaults.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"

build="$top/build/release"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"

echo
echo "Built: $(cd "$build" && ls lib/*.so 2>/dev/null | tr '\n' ' ')"
echo "The television program is not part of this build yet; the middleware"
echo "runtime library is built and its tests run with tools/test.sh."
