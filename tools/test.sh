#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test, each fuzz target among them for a bounded time, while the
# ThreadSanitizer build goes on beside them; smoke-runs every benchmark from
# the first build; then runs the threaded tests (tools/tsan-tests.txt) under
# ThreadSanitizer. Prints each step's time.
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
sanitized_build() {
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
}

# Many tests wait (for timers, pictures, a program under X) more than they
# compute, so more of them run than there are cores: twice as many on a
# small machine, half as many again on a larger one. Of those, whole-program
# journeys (a program, an X server, a video player each) run at most
# JOURNEY_JOBS at once: half the cores, two at least.
export TEST_JOBS=${TEST_JOBS:-$((JOBS < 4 ? JOBS * 2 : JOBS * 3 / 2))}
export JOURNEY_JOBS=${JOURNEY_JOBS:-$((JOBS < 4 ? 2 : JOBS / 2))}
write_resource_spec() {
  cat >"$1" <<SPEC
{"version": {"major": 1, "minor": 0},
 "local": [{"journeys": [{"id": "0", "slots": $JOURNEY_JOBS}]}]}
SPEC
}
sanitized_run() {
  local spec="$top/build/test/resources.json"
  write_resource_spec "$spec"
  (cd "$top/build/test" && ctest --output-on-failure -j "$TEST_JOBS" --timeout 300 --resource-spec-file "$spec")
}

# ThreadSanitizer's build goes on beside the sanitizer tests at the lowest
# priority, on the CPU time the waiting tests leave. Beside other busy work
# that is none, and it builds after the tests; a higher priority takes CPU
# the journeys need on a small busy machine.
tsan_build_pid=
tsan_build_log="$top/build/tsan-build.log"
# Its own process group, to end it with the script; not its own session,
# which the scheduler would give a share of its own whatever its nice value.
start_tsan_build() {
  mkdir -p "$top/build"
  set -m
  nice -n 19 ionice -c 3 "$top/tools/tsan.sh" --build-only >"$tsan_build_log" 2>&1 &
  tsan_build_pid=$!
  set +m
}
stop_tsan_build() {
  # Only while it runs: once it has ended its pid may be another's.
  if [ -n "$tsan_build_pid" ] && jobs -rp | grep -qx "$tsan_build_pid"; then
    kill -- -"$tsan_build_pid" 2>/dev/null || true
  fi
}
trap stop_tsan_build EXIT
# Beside other busy work the lowest priority gets next to no CPU even once
# the tests are over: what is left then builds at the normal priority (the
# build keeps what it has done; an interrupted step is built again).
finish_tsan_build() {
  local status=0
  if jobs -rp | grep -qx "$tsan_build_pid"; then
    echo "the rest at normal priority"
    stop_tsan_build
    wait "$tsan_build_pid" 2>/dev/null || true
    tsan_build_pid=
    "$top/tools/tsan.sh" --build-only >>"$tsan_build_log" 2>&1 || status=$?
  else
    wait "$tsan_build_pid" || status=$?
    tsan_build_pid=
  fi
  tail -3 "$tsan_build_log"
  if [ "$status" -ne 0 ]; then
    tail -80 "$tsan_build_log"
    return "$status"
  fi
}

total_start=$SECONDS
if [ "$test_compiler" = gcc ]; then
  step fuzz "$top/tools/fuzz.sh"
  drop_objects_if_short "$top/build/fuzz"
fi
step "sanitizer build" sanitized_build
start_tsan_build
step "sanitizer tests" sanitized_run
step "benchmark smoke runs" "$top/tools/bench_smoke.sh" "$top/build/test"
drop_objects_if_short "$top/build/test"
step "thread sanitizer build, its rest" finish_tsan_build
step "thread sanitizer" "$top/tools/tsan.sh" --run-only
echo "==== all steps: $((SECONDS - total_start)) s"
