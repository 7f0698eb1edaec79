#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One start and close of Quarnel under valgrind, on a virtual X server: no error report (an
# invalid read or write, a jump on uninitialised data, ...) whose faulting instruction is in our
# code. Reports raised inside the system's libraries (the dynamic loader's strncmp, for one)
# are not ours, even when our code called them.
#   valgrind_quarnel.sh QUARNEL XPOKE
set -euo pipefail
quarnel=$1 xpoke=$2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
NO_AT_BRIDGE=1 valgrind --log-file="$log" --leak-check=no --num-callers=30 "$quarnel" &
pid=$!
window=$("$xpoke" wait Quarnel 120)
"$xpoke" close "$window"
wait "$pid"
ours='__qx|[( ](main|gui|startup|managed|assign|helpers|format|report|probe|encode|count|count_avx2)\.cpp:'
if ! awk -v ours="$ours" '
  /^==[0-9]+==    at 0x/ && !seen { seen = 1; if ($0 ~ ours) bad = 1 }
  /^==[0-9]+== $/ { seen = 0 }
  END { exit bad }' "$log"; then
  cat "$log"
  echo "valgrind reported errors in Quarnel's own code"
  exit 1
fi
grep 'ERROR SUMMARY' "$log"
