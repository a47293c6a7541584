#!/usr/bin/env bash
# The Avahi browse in a private network and mount namespace: our own system
# bus and avahi-daemon on loopback, two receivers published with
# avahi-publish, then the browse test. Needs root.
# avahi_browse_test.sh <service_browser_avahi_test binary>
set -uo pipefail
test_binary=$1
skip() { echo "SKIPPED: $*"; exit 77; }

if [ "${1:-}" != "--inside" ]; then
  for tool in unshare dbus-daemon avahi-daemon avahi-publish ip; do
    command -v "$tool" >/dev/null || skip "$tool missing (tools/setup.sh installs it)"
  done
  [ "$(id -u)" = 0 ] || skip "needs root for a private network namespace"
  unshare --net --mount --fork true 2>/dev/null || skip "needs root for a private network namespace"
  exec unshare --net --mount --fork "$0" --inside "$test_binary"
fi
test_binary=$2

. "$(dirname "$0")/../jobs.sh"
work=$(mktemp -d)
pids=()
cleanup() {
  kill_jobs TERM "${pids[@]}"
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/private_avahi.sh"
start_private_avahi "$work" || exit 1

avahi-publish -s "Test Receiver" _testrx._tcp 5555 >"$work/publish1.log" 2>&1 &
pids+=($!)
avahi-publish -s "Küchen-Empfänger" _testrx._tcp 5556 >"$work/publish2.log" 2>&1 &
pids+=($!)
# Both names established (a deadline, not a fixed wait).
for _ in $(seq 200); do
  grep -q "Established" "$work/publish1.log" && grep -q "Established" "$work/publish2.log" && break
  sleep 0.05
done

ORVANE_AVAHI_BROWSE=1 "$test_binary" --gtest_filter='ServiceBrowserAvahiTest.FindsTheReceiversPublishedOnLoopback'
