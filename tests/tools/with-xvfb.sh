#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command on a virtual X server of its own: starts Xvfb on a free display, runs the
# command with DISPLAY set to it, stops the server, and exits with the command's status.
set -euo pipefail

fifo=$(mktemp -u)
mkfifo "$fifo"
# -noreset: no server reset (refusing connections meanwhile) when the last client goes.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r -t 30 number <"$fifo" || { echo "with-xvfb: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"
set +e
"$@"
status=$?
set -e
exit "$status"
