#!/usr/bin/env bash
# Runs each fuzz target for a bounded time; builds everything with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs every test;
# smoke-runs every benchmark from that build; then runs the threaded tests
# (tools/tsan-tests.txt) under ThreadSanitizer. Prints each step's time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
export JOBS=${JOBS:-$(nproc)}

step() {
  local name=$1 start=$SECONDS
  shift
  echo "==== $name"
  "$@"
  echo "==== $name: $((SECONDS - start)) s"
}

sanitized_tests() {
  local build="$top/build/test"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEMTA_SANITIZE=ON
  cmake --build "$build" -j "$JOBS"
  (cd "$build" && ctest --output-on-failure -j "$JOBS" --timeout 300)
}

step fuzz "$top/tools/fuzz.sh"
step tests sanitized_tests
step "benchmark smoke runs" "$top/tools/bench_smoke.sh" "$top/build/test"
step "thread sanitizer" "$top/tools/tsan.sh"
