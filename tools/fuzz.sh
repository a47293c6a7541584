#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, default 60). A finding fails the run and leaves its input
# in build/fuzz as crash-*/leak-*/timeout-*.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
build="$top/build/fuzz"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG= -DCMAKE_CXX_FLAGS_DEBUG= -DZEMTA_FUZZ=ON -DZEMTA_FUZZ_SECONDS="$seconds"
cd "$build"
# The fuzz targets alone, with what they link: each is a test "fuzz.<target>".
targets=$(ctest -N | sed -n 's/^ *Test *#[0-9]*: fuzz\.//p')
if [ -z "$targets" ]; then
  echo "No fuzz targets."
  exit 0
fi
# shellcheck disable=SC2086
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target $targets
ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout $((seconds + 120))
