#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts Quarnel. With a display it opens the window as usual. Without one it runs Quarnel on
# a desktop of its own (a virtual X server with a window manager), saves a screenshot of the
# framed window, has the window manager send the close request and reports how Quarnel ended.
#   run.sh BUILD_DIR
set -euo pipefail

build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
quarnel="$build/quarnel"
# The window icon "zarvo" from the build tree's icon theme folder.
export XDG_DATA_DIRS="$build/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"

if [[ "${QX_ON_DESKTOP:-}" != 1 ]]; then
  if [[ -n "${DISPLAY:-}" ]]; then
    exec "$quarnel"
  fi
  echo "run: no DISPLAY; running Quarnel on a virtual X server with a window manager (openbox)"
  QX_ON_DESKTOP=1 NO_AT_BRIDGE=1 exec "$(dirname "$0")/../tests/tools/with-desktop.sh" "$0" "$@"
fi

shot="$(dirname "$build")/quarnel.png"
# (ended after a minute should the close request never reach it)
timeout 60 "$quarnel" &
pid=$!
if ! window=$("$(dirname "$0")/../tests/tools/find-window.sh" Quarnel 20); then
  kill "$pid" 2>/dev/null || true
  exit 1
fi
sleep 0.3 # let the label be drawn
import -frame -window "$window" "$shot"
echo "run: window 'Quarnel' is up ($(printf '0x%x' "$window")); screenshot with its frame saved to $shot"
wmctrl -i -c "$window"
set +e
wait "$pid"
status=$?
set -e
echo "run: the window manager sent the close request; Quarnel exited with status $status"
exit "$status"
