#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints the id of the visible window whose whole title matches TITLE (a regular expression,
# anchored at both ends) once there is one, or fails after SECONDS (default 20). xdotool's
# search walks every window of the display, and one destroyed meanwhile (a closed program's
# frame, say) ends that search with an X error (BadWindow); its --sync loop would end there
# too, and it looks only every half second. So the search is tried again every 50 ms.
#   find-window.sh TITLE [SECONDS]
set -euo pipefail
title=${1:?usage: find-window.sh TITLE [SECONDS]}
seconds=${2:-20}
deadline=$((SECONDS + seconds))
while ((SECONDS < deadline)); do
  if ids=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null) && [[ -n "$ids" ]]; then
    echo "${ids%%$'\n'*}"
    exit 0
  fi
  sleep 0.05
done
echo "find-window: no visible window titled '$title' within $seconds s" >&2
exit 1
