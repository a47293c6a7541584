#!/usr/bin/env bash
# Smoke-runs every benchmark bench/CMakeLists.txt declares, from an existing
# build (default build/test, the sanitizer build of tools/test.sh): small
# inputs, few iterations (ZEMTA_BENCH_SMOKE=1). A benchmark that fails to
# build, fails or aborts fails the run. The figures mean nothing here; the
# real ones come from a Release build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$top/build/test"}
benches=$(sed -n 's/^[[:space:]]*zemta_add_bench(\([a-z0-9_]*\).*/\1/p' "$top/bench/CMakeLists.txt")
# Benchmarks whose dependencies this build lacks are not targets; skip them.
targets=$(cmake --build "$build" --target help | sed -n 's/^\([a-z0-9_]*\): .*/\1/p')
present=()
for name in $benches; do
  if grep -qx "$name" <<<"$targets"; then present+=("$name"); else echo "bench smoke $name: not in this build"; fi
done
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "${present[@]}"
# A hang fails the run with every thread's stack, not CI's time limit.
limit=${BENCH_SMOKE_LIMIT:-900}
run_bounded() {
  local log=$1 pid begin=$SECONDS
  shift
  "$@" >"$log" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    if [ $((SECONDS - begin)) -ge "$limit" ]; then
      echo "still running after $limit s; its threads:" >>"$log"
      command -v gdb >/dev/null && gdb -p "$pid" -batch -ex "thread apply all bt 20" >>"$log" 2>&1
      kill -9 "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      return 1
    fi
    sleep 0.2
  done
  wait "$pid"
}
export ZEMTA_BENCH_SMOKE=1
failed=0
for name in "${present[@]}"; do
  log="$build/$name.smoke.log"
  start=$(date +%s%N)
  if run_bounded "$log" "$build/bin/$name"; then
    printf 'bench smoke %-28s ok      %6d ms\n' "$name" $((($(date +%s%N) - start) / 1000000))
  else
    printf 'bench smoke %-28s FAILED  (%s)\n' "$name" "$log"
    tail -80 "$log"
    failed=1
  fi
done
exit $failed
