#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a screen reader reads: Quarnel on a virtual X server, in a D-Bus session with the
# accessibility registry, read through AT-SPI (a11y_tree.py); then closed by the window manager
# (openbox, with-desktop.sh), ending with status 0.
#   a11y_quarnel.sh QUARNEL
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
quarnel=$1
inside() {
  timeout 60 "$quarnel" & # ended after a minute should the close request never reach it
  local pid=$! window status=0
  window=$("$here/../tools/find-window.sh" Quarnel 20) || { kill "$pid"; return 1; }
  /usr/bin/python3 "$here/a11y_tree.py" || status=1
  wmctrl -i -c "$window"
  wait "$pid" || { echo "a11y: Quarnel ended with status $?"; return 1; }
  return $status
}
export -f inside
export quarnel here
unset NO_AT_BRIDGE
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The bus daemons' chatter goes to a log, shown when the check fails.
if ! "$here/../tools/with-desktop.sh" dbus-run-session -- bash -c 'inside 2>&1' 2>"$log"; then
  cat "$log" >&2
  exit 1
fi
