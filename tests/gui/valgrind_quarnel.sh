#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One start and close of Quarnel under valgrind, on a desktop: no block of our code lost (the
# command-line string, the result buffer, the event data, the alternate signal stack stay
# reachable), and no error report (an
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
NO_AT_BRIDGE=1 timeout 300 valgrind --log-file="$log" --leak-check=full --num-callers=30 "$quarnel" &
pid=$!
window=$("$(dirname "$0")/../tools/find-window.sh" Quarnel 120)
wmctrl -i -c "$window"
wait "$pid"
ours='__qx|qx::|[( /](main|gui|window|startup|command_line|timer|signals|managed|assign|helpers|format|report|probe|encode|count|count_avx2|count_avx512)\.cpp:'
# A leak (a block definitely or possibly lost) is ours when our code allocated it: the first
# frame after the allocator's is ours. GTK's own blocks, allocated deep under main, are not.
if ! awk -v ours="$ours" '
  /are (definitely|possibly) lost in loss record/ { leak = 1; first = 1; next }
  /^==[0-9]+== *$/ { leak = 0 }
  /^==[0-9]+==    (at|by) 0x/ {
    if (leak) {
      if ($0 ~ /: (malloc|calloc|realloc|strdup) \(/) next
      if (first && $0 ~ ours) bad = 1
      first = 0
      next
    }
    if ($0 ~ ours) bad = 1
  }
  END { exit bad }' "$log"; then
  cat "$log"
  echo "valgrind reported errors in Quarnel's own code"
  exit 1
fi
grep 'ERROR SUMMARY' "$log"
