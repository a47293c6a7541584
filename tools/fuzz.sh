#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, default 60). A finding fails the run and leaves its input
# in build/fuzz as crash-*/leak-*/timeout-*.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
build="$top/build/fuzz"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DZEMTA_FUZZ=ON -DZEMTA_FUZZ_SECONDS="$seconds"
cmake --build "$build" -j "$(nproc)"
cd "$build"
if [ -z "$(ctest -N | grep 'fuzz\.' || true)" ]; then
  echo "No fuzz targets."
  exit 0
fi
ctest --output-on-failure -j "$(nproc)" --timeout $((seconds + 120))
