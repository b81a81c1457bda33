#!/usr/bin/env bash
# Runs inside dbus-run-session (see test.sh): sets up the session, then ctest.
set -euo pipefail
build_dir=$1
shift

scratch=$(mktemp -d /tmp/zib-test.XXXXXX)
keyring_pid=
desktop_pids=()
cleanup() {
  [ -n "$keyring_pid" ] && kill "$keyring_pid" 2>/dev/null || true
  for pid in "${desktop_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

export HOME=$scratch/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
export XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen
# The web engine's sandbox refuses to run as root (CI); the program itself never turns it off.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

# A login keyring created and unlocked with a throwaway password.
eval "$(printf 'zib-test' | gnome-keyring-daemon --unlock --components=secrets --daemonize)"
keyring_pid=${GNOME_KEYRING_PID:-}
export GNOME_KEYRING_CONTROL

# The tests labelled "desktop" find a private desktop at ZIB_DESKTOP_DISPLAY;
# every other test keeps running without a display.
source "$(dirname "${BASH_SOURCE[0]}")/desktop.sh"

cd "$build_dir"
default_limit=300
status=0
ctest --output-on-failure --timeout "$default_limit" -j "$(nproc)" "$@" | tee "$scratch/ctest.log" || status=$?

# The limit CTest held a test to: its own TIMEOUT, else the default above.
limit_of() {
  local line
  line=$(grep -rhF "set_tests_properties([=[$1]=] PROPERTIES" --include=CTestTestfile.cmake . | head -n1)
  if [[ $line =~ \ TIMEOUT\ \"([0-9]+) ]]; then echo "${BASH_REMATCH[1]}"; else echo "$default_limit"; fi
}

# A test cut off by its limit is named on a line of its own, after the rest of the output.
while read -r name; do
  echo "test $name ran out of its $(limit_of "$name") s" >&2
done < <(sed -nE 's/^.*Test +#[0-9]+: ([^ ]+) \.*\*\*\*Timeout .*/\1/p' "$scratch/ctest.log")
exit "$status"
