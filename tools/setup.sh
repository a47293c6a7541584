#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need.
# Quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config mold
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libsqlite3-dev
  zlib1g-dev libicu-dev libcurl4-openssl-dev libtinyxml-dev libssl-dev ca-certificates openssl
  libexpat1-dev libxml2-dev
  python3 tzdata
  libdvbpsi-dev dvbpsi-utils ffmpeg dtv-scan-tables
  libfreetype-dev fonts-dejavu-core
  qtbase5-dev libqt5svg5-dev libqt5opengl5-dev qttools5-dev qttools5-dev-tools fonts-liberation2
  xvfb xauth xdotool x11-utils x11-xserver-utils imagemagick libx11-dev gdb
  libmpv-dev mpv libgl1-mesa-dri
  libavahi-client-dev avahi-daemon avahi-utils dbus iproute2
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
