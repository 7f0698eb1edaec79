#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One start and close of Quarnel under valgrind, on a desktop: no error report (an
# invalid read or write, a jump on uninitialised data, ...) with a frame of our code anywhere in
# its stacks, so that a fault inside a system library on a pointer from our code counts too.
# Reports wholly inside the system's libraries (the dynamic loader's own, for one) are not ours.
# Run it on a desktop (with-desktop.sh): the window manager sends the close request.
#   valgrind_quarnel.sh QUARNEL
set -euo pipefail
quarnel=$1
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# (ended after five minutes should the close request never reach it)
NO_AT_BRIDGE=1 timeout 300 valgrind --log-file="$log" --leak-check=no --num-callers=30 "$quarnel" &
pid=$!
window=$("$(dirname "$0")/../tools/find-window.sh" Quarnel 120)
wmctrl -i -c "$window"
wait "$pid"
ours='__qx|qx::|[( /](main|gui|window|startup|command_line|timer|signals|managed|assign|helpers|format|report|probe|encode|count|count_avx2)\.cpp:'
if ! awk -v ours="$ours" '
  /^==[0-9]+==    (at|by) 0x/ && $0 ~ ours { bad = 1 }
  END { exit bad }' "$log"; then
  cat "$log"
  echo "valgrind reported errors in Quarnel's own code"
  exit 1
fi
grep 'ERROR SUMMARY' "$log"
