#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command on a desktop of its own: a virtual X server (with-xvfb.sh) with the openbox
# window manager, which frames, places and focuses windows and sends them their close request
# (wmctrl -c), as a user's desktop does. Starts both, waits until the window manager runs, runs
# the command with DISPLAY set, stops both, and exits with the command's status.
#   with-desktop.sh COMMAND [ARG]...
set -euo pipefail
# (Its variables are named so that none of them changes one the command gets from its caller.)
if [[ "${1:-}" != --on-xvfb ]]; then
  exec "$(dirname "$0")/with-xvfb.sh" "$0" --on-xvfb "$@"
fi
shift

# The window manager's defaults (the system's rc.xml), never the settings of whoever runs this.
desktop_home=$(mktemp -d)
XDG_CONFIG_HOME="$desktop_home" XDG_CACHE_HOME="$desktop_home" openbox --sm-disable \
  >"$desktop_home/openbox.log" 2>&1 &
desktop_wm=$!
trap 'kill "$desktop_wm" 2>/dev/null || true; wait "$desktop_wm" 2>/dev/null || true; rm -rf "$desktop_home"' EXIT
# It runs once it has put its check window on the root window (_NET_SUPPORTING_WM_CHECK).
for ((desktop_try = 0; ; desktop_try++)); do
  desktop_check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null || true)
  [[ "$desktop_check" == *"window id"* ]] && break
  if ! kill -0 "$desktop_wm" 2>/dev/null || ((desktop_try == 200)); then
    echo "with-desktop: openbox did not start" >&2
    cat "$desktop_home/openbox.log" >&2
    exit 1
  fi
  sleep 0.05
done

set +e
"$@"
desktop_status=$?
set -e
exit "$desktop_status"
