#!/usr/bin/env bash
# Builds the tests with ThreadSanitizer in build/tsan and runs those listed
# in tools/tsan-tests.txt; a reported race fails the run. Arguments go to
# ctest instead of the list, e.g. tools/tsan.sh -R DbConcurrency.
# --build-only builds what the list needs and stops; --run-only runs the
# list from that build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mode=all
case "${1:-}" in
  --build-only) mode=build; shift ;;
  --run-only) mode=run; shift ;;
esac
"$top/tools/setup.sh"
build=${TSAN_BUILD:-"$top/build/tsan"}
# clang by default: its ThreadSanitizer build takes about a third of g++'s
# CPU. ZEMTA_TSAN_COMPILER=gcc builds with g++.
cc=clang cxx=clang++
if [ "${ZEMTA_TSAN_COMPILER:-clang}" = gcc ]; then
  cc=gcc cxx=g++
fi
jobs=${JOBS:-$(nproc)}
list="$top/tools/tsan-tests.txt"
# Each case its own test, so that single cases can be picked by name; line
# tables are enough for the reports.
build_tsan() {
  local cache targets
  cache="$build/CMakeCache.txt"
  if [ -f "$cache" ] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*/$cxx\$" "$cache"; then
    rm -rf "$cache" "$build/CMakeFiles"
  fi
  CC=$cc CXX=$cxx cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMTA_BENCH=OFF \
    -DZEMTA_TEST_PER_CASE=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
  if [ $# -eq 0 ]; then
    # Only the test programs that hold a listed case (and what they need).
    targets=$(python3 "$top/tools/gtest_targets.py" "$build/gtest-targets.txt" "$list")
    echo "tsan.sh: building $(wc -w <<<"$targets") test programs"
    # shellcheck disable=SC2086
    cmake --build "$build" -j "$jobs" --target $targets
  else
    cmake --build "$build" -j "$jobs"
  fi
}
if [ "$mode" != run ]; then
  build_tsan "$@"
fi
if [ "$mode" = build ]; then
  exit 0
fi
cd "$build"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$top/tools/tsan.supp ${TSAN_OPTIONS:-}"
if [ $# -eq 0 ]; then
  # The listed cases, one process per program (or per few cases of a long
  # one) rather than per case.
  exec python3 "$top/tools/tsan_run.py" "$build" "$list" "${TEST_JOBS:-$jobs}"
fi
ctest --output-on-failure --no-tests=error -j "${TEST_JOBS:-$jobs}" --timeout 600 "$@"
