#!/usr/bin/env bash
# Runs a command on a private desktop (X server, window manager, accessibility
# bus) in its own D-Bus session; for the benchmarks that read real windows.
#   scripts/with-desktop.sh build/bench/agent/bench_ax_reader
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ "${1:-}" != --inside ]; then
  exec dbus-run-session -- bash "$here/with-desktop.sh" --inside "$@"
fi
shift
scratch=$(mktemp -d /tmp/zib-desktop.XXXXXX)
desktop_pids=()
cleanup() {
  for pid in "${desktop_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
# shellcheck source=desktop.sh
source "$here/desktop.sh"
"$@"
