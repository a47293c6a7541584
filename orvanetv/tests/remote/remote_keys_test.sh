#!/usr/bin/env bash
# Remote-control keys that reach X: a probe window under its own Xvfb gets
# key presses through XTEST and prints the action type of each.
# remote_keys_test.sh <key_probe> <x_key_sender> <keymapper.properties>
set -euo pipefail
probe=$1 sender=$2 keymap=$3
command -v Xvfb >/dev/null || { echo "Xvfb missing (tools/setup.sh installs it)"; exit 77; }

. "$(dirname "$0")/../jobs.sh"
. "$(dirname "$0")/../x_server.sh"
work=$(mktemp -d)
cleanup() {
  [ -n "${probe_pid:-}" ] && kill_jobs TERM "$probe_pid"
  [ -n "${x_server_pid:-}" ] && kill_jobs TERM "$x_server_pid"
  rm -rf "$work"
}
trap cleanup EXIT

start_x_server 1280x1024x24 "$work/xvfb.log" || { echo "no X server started"; exit 1; }
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work"
chmod 700 "$work"

# The keys as a remote's buttons arrive (evdev code + 8 <= 255).
keys=(Up Return BackSpace Escape Prior Next 7 XF86AudioRaiseVolume XF86AudioLowerVolume
      XF86AudioMute space e)
expected="6 32 5 29 15 16 34 13 14 19 36 20"

mkfifo "$work/out"
"$probe" "$keymap" "${#keys[@]}" >"$work/out" 2>"$work/probe.log" &
probe_pid=$!
exec 4<"$work/out"
read -r -t 30 line <&4 || { echo "probe never got the focus"; cat "$work/probe.log"; exit 1; }
[ "$line" = ready ] || { echo "unexpected: $line"; exit 1; }

if command -v xdotool >/dev/null; then
  xdotool key "${keys[@]}"
else
  "$sender" "${keys[@]}"
fi

got=()
for _ in "${keys[@]}"; do
  read -r -t 30 line <&4 || break
  got+=("$line")
done
wait "$probe_pid" || true
probe_pid=
echo "keys:     ${keys[*]}"
echo "expected: $expected"
echo "got:      ${got[*]}"
[ "${got[*]}" = "$expected" ]
