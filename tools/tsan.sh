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
  # ctest's own regular expressions allow only a few groups, so the list is
  # matched here and handed over as test numbers.
  numbers=$(ctest -N | awk -v list="$top/tools/tsan-tests.txt" '
    BEGIN { while ((getline line < list) > 0) if (line !~ /^[[:space:]]*(#|$)/) patterns[++n] = line }
    /^ *Test *#[0-9]+: / {
      number = $2; sub(/^#/, "", number); sub(/:$/, "", number); name = $3
      for (i = 1; i <= n; i++) if (name ~ patterns[i]) { printf "%s,", number; break }
    }')
  if [ -z "$numbers" ]; then
    echo "tsan.sh: no test matches tools/tsan-tests.txt" >&2
    exit 1
  fi
  echo "tsan.sh: $(printf '%s' "$numbers" | tr -cd ',' | wc -c) tests"
  set -- -I "0,0,0,${numbers%,}"
fi
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$top/tools/tsan.supp ${TSAN_OPTIONS:-}" \
  ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 600 "$@"
