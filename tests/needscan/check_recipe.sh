#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The build recipes of needscan(1) and README, run as a user runs them: the small project in
# recipe/ builds its group list with make and with CMake against the needscan given, gets the
# list expected.txt holds (written by hand), scans again when prog.bas changes and not
# otherwise, and leaves neither a list nor its temporary behind when the scan fails, is killed
# or finds no scanner (NEEDSCAN unset: the recipe's default, needscan on the PATH). README shows each recipe as the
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

# A scan killed by a signal after part of the list is written, and one whose shell (the
# recipe's) is killed while it runs, as an interrupted make leaves them.
# shellcheck disable=SC2016 # $$ and $PPID are the scripts' own
killed=$work/killed-needscan
printf '#!/bin/sh\nprintf "argument error "\nkill -TERM $$\nsleep 5\n' >"$killed"
shell_killed=$work/shell-killed-needscan
# shellcheck disable=SC2016
printf '#!/bin/sh\nprintf "argument error "\nkill -TERM $PPID\nexit 0\n' >"$shell_killed"
chmod +x "$killed" "$shell_killed"
# A folder with needscan alone, for the PATH of a make with NEEDSCAN unset.
mkdir "$work/bin"
ln -s "$(realpath "$needscan")" "$work/bin/needscan"

# make: a scan that fails, is killed or cannot start leaves neither the list nor its temporary.
cp -r "$recipe" "$work/make"
no_list() { # WHAT
  [[ ! -e "$work/make/prog.groups" ]] || fail "make: $1 left prog.groups"
  [[ ! -e "$work/make/prog.groups.tmp" ]] || fail "make: $1 left prog.groups.tmp"
}
for scanner in "$failing" "$killed" "$shell_killed" "$work/no-such-needscan"; do
  if make -s -C "$work/make" NEEDSCAN="$scanner" >/dev/null 2>&1; then
    fail "make: a scan by $(basename "$scanner") passed"
  fi
  no_list "a scan by $(basename "$scanner")"
done
# NEEDSCAN unset: the recipe's own default, needscan on the PATH, or a failure without it.
if env -u NEEDSCAN PATH="/usr/bin:/bin" make -s -C "$work/make" >/dev/null 2>&1; then
  fail "make: NEEDSCAN unset and no needscan on the PATH passed"
fi
no_list "NEEDSCAN unset and no needscan on the PATH"
env -u NEEDSCAN PATH="$work/bin:$PATH" make -s -C "$work/make" || fail "make: NEEDSCAN unset failed"
expect_list "$work/make/prog.groups" "$expected" "make with NEEDSCAN unset"
rm -f "$work/make/prog.groups"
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
