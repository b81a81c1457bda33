#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks, then configures and builds.
# Run as root (or with sudo available). Safe to run again.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$here/build}
build_type=${BUILD_TYPE:-RelWithDebInfo}

packages=(
  # toolchain
  g++ cmake ninja-build git pkg-config ca-certificates
  # Qt and coroutines (real package names only: a virtual one never shows as installed)
  qt6-base-dev qt6-base-dev-tools qcoro-qt6-dev qt6-websockets-dev
  # secrets, database, benchmarks
  libsecret-1-dev libglib2.0-dev libsqlite3-dev sqlite3 libbenchmark-dev
  # update images
  libarchive-dev
  # regular expressions with Unicode word rules
  libicu-dev
  # accessibility: AT-SPI client library; tests with a desktop: X server, window manager, accessibility bus
  libatspi2.0-dev xvfb xauth matchbox-window-manager at-spi2-core
  # test session: private bus (named, so the keyring never pulls in dbus-x11), keyring, fonts
  dbus dbus-bin dbus-daemon dbus-user-session gnome-keyring libsecret-tools procps xdg-utils
  fontconfig fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 update
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 install -y --no-install-recommends "${missing[@]}"
fi

cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" ${CMAKE_ARGS:-}
cmake --build "$build_dir" --parallel
