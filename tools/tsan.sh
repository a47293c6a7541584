#!/usr/bin/env bash
# Builds the tests with ThreadSanitizer in build/tsan and runs those listed
# in tools/tsan-tests.txt; a reported race fails the run. Arguments go to
# ctest instead of the list, e.g. tools/tsan.sh -R DbConcurrency
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
build="$top/build/tsan"
jobs=${JOBS:-$(nproc)}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMTA_BENCH=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
  -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
if [ $# -eq 0 ]; then
  pattern=$(grep -v '^[[:space:]]*\(#\|$\)' "$top/tools/tsan-tests.txt" | paste -sd '|')
  set -- -R "$pattern"
fi
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  ctest --output-on-failure -j "$jobs" --timeout 600 "$@"
