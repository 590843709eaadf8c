#!/usr/bin/env bash
# Installs what is needed, builds, starts the gateway simulator with the demo
# account on 127.0.0.1:8089 (unless something already listens there), and
# starts the program. Log in as "demo" with the password "demo123".
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build Debug

app=build/src
[ -f "$app/errmsgs.ini" ] || cp sim/errmsgs.ini "$app/errmsgs.ini"

sim_pid=""
if ! (exec 3<>/dev/tcp/127.0.0.1/8089) 2>/dev/null; then
  build/sim/gateway-sim --port 8089 --config sim/demo.json > /dev/null &
  sim_pid=$!
  trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true' EXIT
fi

# A restore ends the program and starts a new copy of it: the simulator (and
# the virtual X server) must stay until the last copy has ended.
exe="$(pwd)/$app/smsclient"
run_until_last_copy_ends='"$0"; while pgrep -f -x -- "$0" > /dev/null; do sleep 1; done'

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting under a virtual X server (xvfb-run)." >&2
  xvfb-run -a bash -c "$run_until_last_copy_ends" "$exe"
else
  bash -c "$run_until_last_copy_ends" "$exe"
fi
