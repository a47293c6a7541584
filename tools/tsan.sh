#!/usr/bin/env bash
# Builds the tests with ThreadSanitizer and runs those whose names match the
# pattern (default: the queue, task and socket tests). Not part of CI.
#   tools/tsan.sh ['ctest -R pattern']
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"

pattern=${1:-'MsgQueue|Task|Socket|MsgLoad'}
build="$top/build/tsan"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEMTA_BENCH=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=thread -O1" -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
cmake --build "$build" -j "$(nproc)"
cd "$build"
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" ctest --output-on-failure -j "$(nproc)" --timeout 300 -R "$pattern"
