# Sourced: our own system bus and avahi-daemon answering on loopback only,
# for a script already inside a private network and mount namespace
# (unshare --net --mount). Their process ids go on the caller's pids.
# start_private_avahi <work folder>; says why and answers 1 when one of
# them does not start.
start_private_avahi() {
  local work=$1 bus
  mount -t tmpfs tmpfs /run/dbus 2>/dev/null || { mkdir -p /run/dbus && mount -t tmpfs tmpfs /run/dbus; }
  mkdir -p /run/avahi-daemon && mount -t tmpfs tmpfs /run/avahi-daemon
  chown avahi:avahi /run/avahi-daemon 2>/dev/null
  ip link set lo up
  ip link set lo multicast on
  cat >"$work/avahi.conf" <<'CONF'
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
CONF
  bus=$(dbus-daemon --system --fork --print-pid) || { echo "FAIL: no system bus"; return 1; }
  pids+=("$bus")
  avahi-daemon -f "$work/avahi.conf" --no-chroot --no-drop-root --no-rlimits -D ||
    { echo "FAIL: no avahi-daemon"; return 1; }
  # A hang guard of 30 s.
  for _ in $(seq 300); do [ -s /run/avahi-daemon/pid ] && break; sleep 0.1; done
  pids+=("$(cat /run/avahi-daemon/pid)")
}
