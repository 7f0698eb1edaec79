#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a screen reader reads: Quarnel on a virtual X server, in a D-Bus session with the
# accessibility registry, read through AT-SPI (a11y_tree.py); then closed as a window manager
# closes it, ending with status 0.
#   a11y_quarnel.sh QUARNEL XPOKE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
quarnel=$1 xpoke=$2
inside() {
  "$quarnel" &
  local pid=$! window status=0
  window=$("$xpoke" wait Quarnel 20)
  /usr/bin/python3 "$here/a11y_tree.py" || status=1
  "$xpoke" close "$window"
  wait "$pid" || { echo "a11y: Quarnel ended with status $?"; return 1; }
  return $status
}
export -f inside
export quarnel xpoke here
unset NO_AT_BRIDGE
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The bus daemons' chatter goes to a log, shown when the check fails.
if ! "$here/../tools/with-xvfb.sh" dbus-run-session -- bash -c 'inside 2>&1' 2>"$log"; then
  cat "$log" >&2
  exit 1
fi
