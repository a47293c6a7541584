#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test, each fuzz target among them for a bounded time;
# smoke-runs every benchmark from that build; then runs the threaded tests
# (tools/tsan-tests.txt) under ThreadSanitizer. Prints each step's time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
export JOBS=${JOBS:-$(nproc)}
# CI fuzzes each target for a shorter bounded time than a developer's run.
if [ "${CI:-}" = true ] && [ -z "${FUZZ_SECONDS:-}" ]; then
  export FUZZ_SECONDS=10
fi

step() {
  local name=$1 start=$SECONDS
  shift
  echo "==== $name ($(df -h --output=avail "$top" | tail -1 | tr -d ' ') free on disk)"
  "$@"
  echo "==== $name: $((SECONDS - start)) s"
}

# Each build takes gigabytes; on a disk short of room the object files of a
# build whose step is over go (a later build of it comes from the compiler
# cache).
drop_objects_if_short() {
  local build=$1 free_kib
  free_kib=$(df --output=avail "$top" | tail -1)
  if [ "$free_kib" -lt $((20 * 1024 * 1024)) ] && [ -d "$build" ]; then
    echo "==== short of disk: removing the object files of $build"
    find "$build" -name '*.o' -delete
  fi
}

# A build folder configured for another compiler starts afresh.
use_compiler() {
  local cache="$1/CMakeCache.txt"
  if [ -f "$cache" ] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*/$2\$" "$cache"; then
    rm -rf "$cache" "$1/CMakeFiles"
  fi
}

# The sanitizer build's compiler: clang by default, which compiles the tree
# in less than half g++'s time and checks more (enum loads, calls through a
# pointer of another function type). Its build also holds the fuzz targets,
# each a test that fuzzes for FUZZ_SECONDS. ZEMTA_TEST_COMPILER=gcc builds
# with g++, and the fuzz targets in a clang build of their own.
test_compiler=${ZEMTA_TEST_COMPILER:-clang}
sanitized_tests() {
  local build="$top/build/test" cc=clang cxx=clang++ debug=-gline-tables-only
  local fuzz=(-DZEMTA_FUZZ_TARGETS=ON -DZEMTA_FUZZ_SECONDS="${FUZZ_SECONDS:-60}")
  if [ "$test_compiler" = gcc ]; then
    cc=gcc cxx=g++ debug=-g1 fuzz=(-DZEMTA_FUZZ_TARGETS=OFF)
  fi
  use_compiler "$build" "$cxx"
  # Line tables are all the sanitizers' reports need.
  CC=$cc CXX=$cxx cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEMTA_SANITIZE=ON \
    -DCMAKE_C_FLAGS_DEBUG=$debug -DCMAKE_CXX_FLAGS_DEBUG=$debug "${fuzz[@]}"
  cmake --build "$build" -j "$JOBS"
  (cd "$build" && ctest --output-on-failure -j "$JOBS" --timeout 300)
}

total_start=$SECONDS
if [ "$test_compiler" = gcc ]; then
  step fuzz "$top/tools/fuzz.sh"
  drop_objects_if_short "$top/build/fuzz"
fi
step tests sanitized_tests
step "benchmark smoke runs" "$top/tools/bench_smoke.sh" "$top/build/test"
drop_objects_if_short "$top/build/test"
step "thread sanitizer" "$top/tools/tsan.sh"
echo "==== all steps: $((SECONDS - total_start)) s"
