#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The runtime under valgrind's leak check, as its manual says to run it:
#   valgrind --leak-check=full --error-exitcode=9 [--suppressions=qxrt.supp] PROGRAM MODE
# for each of the program's modes (leak_check.c), without and with the suppression file, and
# the exit status valgrind must give: 0 when nothing is lost, 9 for a leak it reports.
#   check_leaks.sh VALGRIND SUPPRESSIONS PROGRAM...
set -euo pipefail
valgrind=$1 supp=$2
shift 2
status=0

# mode      without  with the suppressions
cases="
buffers     0        0
held        9        0
definite    9        9
interior    9        9
"
for program in "$@"; do
  while read -r mode without with; do
    [[ -n "$mode" ]] || continue
    for form in without with; do
      expected=$without options=()
      if [[ $form == with ]]; then expected=$with options=(--suppressions="$supp"); fi
      log=$(mktemp)
      got=0
      "$valgrind" -q --leak-check=full --error-exitcode=9 --log-file="$log" "${options[@]}" \
        "$program" "$mode" >/dev/null || got=$?
      if [[ $got != "$expected" ]]; then
        echo "$(basename "$program") $mode, $form: valgrind status $got, expected $expected"
        cat "$log"
        status=1
      fi
      rm -f "$log"
    done
  done <<<"$cases"
done
exit $status
