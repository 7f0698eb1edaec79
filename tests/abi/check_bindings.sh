#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# libqxrt.so.1's look at its variables' bindings when it is loaded: exactly one line on
# standard error when an object that is neither the program nor the library took over some of
# its variables (preloaded, or linked before the library), naming each with its object; nothing
# for the library's own variables and for a program's copy relocations. Every run ends with 0.
#   check_bindings.sh DIR [EMULATOR...]
# DIR holds the programs bindings_program (no variable referenced), bindings_before (linked
# with empty_string.so before libqxrt.so.1) and bindings_copied (copy relocations of
# EmptyString and __qx__option_error), and the objects empty_string.so and option_error.so.
# Under an emulator the rows with LD_PRELOAD are left out: the emulator would preload them.
set -euo pipefail
dir=$1
shift
emulator=("$@")
# The sanitizer's runtime must come first among the loaded objects, which a preloaded object
# does not let it; these objects hold data alone and intercept nothing.
export ASAN_OPTIONS=verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}
tail=": the runtime uses another object's variable of the same name, its results may be wrong"
empty="EmptyString bound to $dir/empty_string.so"
option="__qx__option_error bound to $dir/option_error.so"
status=0

# program          preload                          what libqxrt.so.1 says (- nothing)
rows="
bindings_program   -                                -
bindings_before    -                                $empty
bindings_program   empty_string.so                  $empty
bindings_program   option_error.so                  $option
bindings_program   empty_string.so:option_error.so  $empty, $option
bindings_copied    option_error.so                  -
"
while read -r program preload said; do
  [[ -n "$program" ]] || continue
  env=()
  if [[ $preload != - ]]; then
    [[ ${#emulator[@]} -eq 0 ]] || continue
    env=(LD_PRELOAD="$dir/${preload//:/:$dir/}")
  fi
  expected=""
  [[ $said == - ]] || expected="libqxrt.so.1: $said$tail"
  got=0
  err=$(env "${env[@]}" "${emulator[@]}" "$dir/$program" 2>&1 >/dev/null) || got=$?
  if [[ $got != 0 || "$err" != "$expected" ]]; then
    echo "$program, preloaded ${preload}: status $got, standard error:"
    echo "${err:-(nothing)}"
    echo "expected:"
    echo "${expected:-(nothing)}"
    status=1
  fi
done <<<"$rows"
exit $status
