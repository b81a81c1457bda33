#!/usr/bin/env bash
# Runs Zib on this machine against a local development service, so the whole
# application works without the hosted service: sign in with the demo account
# (printed at start), link this Mac for sending and watch the queued texts land
# in the demo Messages database.
#
#   scripts/run.sh            installs what is missing, builds into ./build-run, runs
#   ZIB_DEV_PORT=54400 scripts/run.sh
#
# Everything the demo keeps (home, settings, keyring, chat.db) lives in
# ${ZIB_DEMO_HOME:-~/.local/state/zib-demo}; delete it to start afresh.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
port=${ZIB_DEV_PORT:-54321}
build_dir=${RUN_BUILD_DIR:-$here/build-run}
demo=${ZIB_DEMO_HOME:-${XDG_STATE_HOME:-$HOME/.local/state}/zib-demo}
service=http://127.0.0.1:$port

if [ "${1:-}" != --inside ]; then
  # A build of its own whose back end is the local service.
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  BUILD_DIR=$build_dir BUILD_TARGETS="zib zib-devservice zib-messages-standin" CMAKE_ARGS="${launcher[*]} -DZIB_SUPABASE_URL=$service -DZIB_SUPABASE_KEY=dev-publishable-key -DZIB_BENCHMARKS=OFF ${CMAKE_ARGS:-}" \
    "$here/scripts/setup.sh"
  mkdir -p "$demo"
  export ZIB_RUN_BUILD=$build_dir ZIB_RUN_DEMO=$demo
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: running in a virtual X server (xvfb-run)." >&2
    exec xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- bash "$0" --inside "$@"
  fi
  exec dbus-run-session -- bash "$0" --inside "$@"
fi

# Inside a private session bus: a demo home, a keyring, the service, the app.
shift
build_dir=$ZIB_RUN_BUILD
demo=$ZIB_RUN_DEMO
export HOME=$demo/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
mkdir -p "$XDG_CONFIG_HOME/zib" "$XDG_CONFIG_HOME/zib-messages-standin" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

eval "$(printf 'zib-demo' | gnome-keyring-daemon --unlock --components=secrets --daemonize)"
keyring_pid=${GNOME_KEYRING_PID:-}
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  [ -n "$keyring_pid" ] && kill "$keyring_pid" 2>/dev/null || true
}
trap cleanup EXIT

chat_db=$HOME/Library/Messages/chat.db
fresh_db=()
[ -f "$chat_db" ] || fresh_db=(--chat-db "$chat_db")
"$build_dir/tools/zib-devservice" --port "$port" "${fresh_db[@]}" &
service_pid=$!

# The site points at the service; the Messages stand-in plays Messages on the demo chat.db.
defaults=$XDG_CONFIG_HOME/zib/defaults.json
python3 - "$defaults" "$service" <<'PY'
import json, os, sys
path, site = sys.argv[1], sys.argv[2]
data = {}
if os.path.exists(path):
    with open(path) as f:
        data = json.load(f)
data["ZibSiteURL"] = {"type": "text", "value": site}
with open(path, "w") as f:
    json.dump(data, f)
PY
cat > "$XDG_CONFIG_HOME/zib-messages-standin/settings.json" <<JSON
{"database": "$chat_db", "automation": "allowed", "accounts": 1, "account": "E:demo@zib.test", "deliver": true}
JSON

for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done
# The web engine refuses to run its sandbox as root; the program itself never turns it off.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
echo "Demo chat.db: $chat_db (sqlite3 \"$chat_db\" 'select text from message order by ROWID')"
# The demo registers itself for zib: links in its own home, on its own bus; this
# opens one there, on the demo's display (the virtual one, when it runs in one).
link_env=("HOME=$HOME" "XDG_CONFIG_HOME=$XDG_CONFIG_HOME" "XDG_DATA_HOME=$XDG_DATA_HOME"
  "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS")
for name in DISPLAY XAUTHORITY WAYLAND_DISPLAY XDG_RUNTIME_DIR QTWEBENGINE_DISABLE_SANDBOX; do
  if [ -n "${!name:-}" ]; then link_env+=("$name=${!name}"); fi
done
printf 'Open a link in the demo: env'
printf ' %q' "${link_env[@]}"
printf ' gio open zib://combos/spring-deal\n'
"$build_dir/zib" "$@" || true
