#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The build recipes of needscan(1) and README, run as a user runs them: the small project in
# recipe/ builds its group list with make and with CMake against the needscan given, gets the
# list expected.txt holds (written by hand), scans again when prog.bas changes and not
# otherwise, and leaves no list behind when the scan fails. README shows each recipe as the
# project has it (the manual is generated from the project's files).
#   check_recipe.sh NEEDSCAN CMAKE RECIPE_DIR README
set -euo pipefail
needscan=$1 cmake=$2 recipe=$3 readme=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "$*"; status=1; }

# Each recipe line appears in README as it stands, tabs included.
for file in Makefile CMakeLists.txt; do
  while IFS= read -r line; do
    grep -qxF -- "$line" "$readme" || fail "README lacks this line of the $file recipe: $line"
  done < <(sed -n '/^# --- recipe$/,/^# --- end$/{/^# --- /d;p;}' "$recipe/$file")
done

# Appends a keyword to the program in DIR, after the list LIST was made (dated back, so that
# the change is later even on a file system with coarse time stamps).
change_program() { # DIR LIST
  touch -d '-10 seconds' "$2"
  printf 'SORT x\n' >>"$1/prog.bas"
}
expect_list() { # LIST CONTENT WHAT
  if [[ ! -f "$1" ]]; then
    fail "$3: no list $1"
  elif [[ "$(cat "$1")" != "$2" ]]; then
    fail "$3: the list is '$(cat "$1")', expected '$2'"
  fi
}
expected=$(cat "$recipe/expected.txt")
# A scan that fails as needscan does when its output cannot be written: names written before
# the failure stay written, the status is 2.
failing=$work/failing-needscan
printf '#!/bin/sh\nprintf "argument error "\nexit 2\n' >"$failing"
chmod +x "$failing"
changed="${expected}sortnr sortstr "

# make
cp -r "$recipe" "$work/make"
if make -s -C "$work/make" NEEDSCAN="$failing" >/dev/null 2>&1; then fail "make: a failed scan passed"; fi
[[ ! -e "$work/make/prog.groups" ]] || fail "make: a failed scan left prog.groups"
make -s -C "$work/make" NEEDSCAN="$needscan" || fail "make: the build failed"
expect_list "$work/make/prog.groups" "$expected" "make"
make -s -C "$work/make" NEEDSCAN=false || fail "make: scanned again with prog.bas unchanged"
change_program "$work/make" "$work/make/prog.groups"
make -s -C "$work/make" NEEDSCAN="$needscan" || fail "make: the build after a change failed"
expect_list "$work/make/prog.groups" "$changed" "make after a change"

# CMake
cp -r "$recipe" "$work/cmake"
build=$work/cmake-build
"$cmake" -S "$work/cmake" -B "$build" -DNEEDSCAN="$failing" >/dev/null || fail "cmake: configure failed"
if "$cmake" --build "$build" >/dev/null 2>&1; then fail "cmake: a failed scan passed"; fi
[[ ! -e "$build/prog.groups" ]] || fail "cmake: a failed scan left prog.groups"
"$cmake" -S "$work/cmake" -B "$build" -DNEEDSCAN="$needscan" >/dev/null || fail "cmake: configure failed"
"$cmake" --build "$build" >/dev/null || fail "cmake: the build failed"
expect_list "$build/prog.groups" "$expected" "cmake"
if "$cmake" --build "$build" -v | grep -qF "$needscan"; then
  fail "cmake: scanned again with prog.bas unchanged"
fi
change_program "$work/cmake" "$build/prog.groups"
"$cmake" --build "$build" >/dev/null || fail "cmake: the build after a change failed"
expect_list "$build/prog.groups" "$changed" "cmake after a change"
exit $status
