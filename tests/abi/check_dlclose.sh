#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A plugin that carries libqxrt.so.1, loaded and closed three times by a program that does
# not link the runtime, then a SIGSEGV: the runtime stays loaded, so its state outlives each
# dlclose (dlclose_host.c checks it) and the handler its probe put back still answers: the
# advice text, exactly, and status 11. Under valgrind, with the installed suppressions, no
# leak either (a definite one would make the status 9).
#   check_dlclose.sh HOST PLUGIN [EMULATOR...]
#   check_dlclose.sh HOST PLUGIN --valgrind VALGRIND SUPPRESSIONS
set -euo pipefail
host=$1 plugin=$2
shift 2
advice="ERROR: signal for SEGMENTATION FAULT received - memory invalid or array out of bounds? Try to compile the program with TRAP LOCAL to find the cause."
run=("$@") mode=fault log=""
if [[ ${1:-} == --valgrind ]]; then
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  run=("$2" -q --leak-check=full --error-exitcode=9 --suppressions="$3" --log-file="$log")
  mode=raise
fi
got=0
err=$("${run[@]}" "$host" "$plugin" "$mode" 2>&1 >/dev/null) || got=$?
if [[ $got != 11 || "$err" != "$advice" ]]; then
  echo "status $got (expected 11), standard error:"
  echo "${err:-(nothing)}"
  [[ -z $log ]] || cat "$log"
  exit 1
fi
