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
  # the dashboard's web view and its bridge
  qt6-webengine-dev qt6-webchannel-dev qml6-module-qtwebengine qml6-module-qtwebchannel
  # secrets, database, benchmarks
  libsecret-1-dev libglib2.0-dev libsqlite3-dev sqlite3 libbenchmark-dev
  # update images
  libarchive-dev
  # regular expressions with Unicode word rules
  libicu-dev
  # accessibility: AT-SPI client library; tests with a desktop: X server, window manager, accessibility bus
  libatspi2.0-dev xvfb xauth matchbox-window-manager at-spi2-core
  # real GTK applications the desktop tests drive: the widget gallery and zenity's dialogs
  gtk-3-examples zenity
  # the desktop tests' own GTK form
  libgtk-3-dev
  # test session: private bus (named, so the keyring never pulls in dbus-x11), keyring, fonts
  dbus dbus-bin dbus-daemon dbus-user-session gnome-keyring libsecret-tools procps xdg-utils libglib2.0-bin
  fontconfig fonts-dejavu-core
  # views: Qt Quick with its controls, shapes, effects and tests; SVG symbols; fonts
  qt6-declarative-dev qt6-declarative-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  qml6-module-qtquick qml6-module-qtquick-templates qml6-module-qtquick-controls qml6-module-qtquick-window
  qml6-module-qtquick-layouts qml6-module-qtquick-shapes qml6-module-qtqml-workerscript qml6-module-qtqml-models
  qml6-module-qt5compat-graphicaleffects qml6-module-qttest fonts-inter fonts-noto-color-emoji
  # running the window without a desktop
  xvfb xauth matchbox-window-manager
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

# A compiler cache, where the machine has one, makes rebuilds in other checkouts cheap.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" "${launcher[@]}" ${CMAKE_ARGS:-}
# BUILD_TARGETS limits the build to those targets (the run script needs only the programs).
cmake --build "$build_dir" --parallel ${BUILD_TARGETS:+--target $BUILD_TARGETS}
