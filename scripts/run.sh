#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts Quarnel. With a display it opens the window as usual. Without one it runs Quarnel on
# a virtual X server, saves a screenshot, closes the window as a window manager would and
# reports how Quarnel ended.
set -euo pipefail

build=${1:?usage: run.sh BUILD_DIR}
quarnel="$build/quarnel"
xpoke="$build/tests/tools/xpoke"
# The window icon "zarvo" from the build tree's icon theme folder.
export XDG_DATA_DIRS="$build/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"

if [[ "${QX_ON_XVFB:-}" != 1 ]]; then
  if [[ -n "${DISPLAY:-}" ]]; then
    exec "$quarnel"
  fi
  echo "run: no DISPLAY; running Quarnel on a virtual X server"
  QX_ON_XVFB=1 NO_AT_BRIDGE=1 exec "$(dirname "$0")/../tests/tools/with-xvfb.sh" "$0" "$@"
fi

"$quarnel" &
pid=$!
window=$("$xpoke" wait Quarnel 20) || { kill "$pid"; exit 1; }
sleep 0.3 # let the label be drawn
"$xpoke" shot "$window" "$build/../quarnel.png"
echo "run: window 'Quarnel' is up ($window); screenshot saved to build/quarnel.png"
"$xpoke" close "$window"
set +e
wait "$pid"
status=$?
set -e
echo "run: sent the close request; Quarnel exited with status $status"
exit "$status"
