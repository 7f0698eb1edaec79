#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every example program of the section-3 pages, taken from the installed manual, compiled as a
# user compiles it (strict C99, every warning an error, pkg-config's flags) and run: its output
# must be what the page says it prints. A code block of a page is a program when it begins with
# #include or #define; the block after the words "prints:" that follows it is its output. No
# other block may hold C code (a line ending in ';'), so that no fragment escapes the check.
# Programs that include <gtk/gtk.h> link qxrt-gtk and run on a virtual X server; the others
# also run under the valgrind leak check the manual prints, with the installed suppressions.
#   check_examples.sh MAN3_DIR WITH_XVFB
# (PKG_CONFIG_PATH and LD_LIBRARY_PATH point into the installed prefix.)
set -euo pipefail
man3=$1 with_xvfb=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_examples: $*" >&2; exit 1; }

# The code blocks of a page, raw, one file each: N.prog, N.out (expected output) or N.block.
split_page() {
  awk -v dir="$2" '
    /^\.EX$/ { inside = 1; n++; kind = "block"
               if (last_prog && saw_prints) kind = "out"
               first = 1; next }
    /^\.EE$/ { inside = 0; close(file)
               last_prog = (kind == "prog"); saw_prints = 0; next }
    inside {
      if (first) {
        if ($0 ~ /^#(include|define) /) kind = "prog"
        first = 0
        file = dir "/" n "." kind
      }
      print > file; next }
    /prints/ { saw_prints = 1 }' "$1"
}

# roff to text: only the escapes the pages use in code; anything else is an error.
unroff() {
  if grep -nP '\\(?!e|&|-|\(aq|\(dq)' "$1"; then
    fail "$1: a roff escape the check does not know"
  fi
  sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\(dq/"/g' -e 's/\\&//g' -e 's/\\e/\\/g' "$1"
}

valgrind=$(command -v valgrind || true)
[[ -n "$valgrind" || -z "${CI:-}" ]] || fail "valgrind is missing: the examples' leak check cannot be left out under CI"
programs=0
for page in "$man3"/*.3; do
  # .so links hold no examples.
  grep -q '^\.so ' "$page" && continue
  name=$(basename "$page" .3)
  dir="$work/$name"
  mkdir -p "$dir"
  split_page "$page" "$dir"
  for block in "$dir"/*.block; do
    [[ -e "$block" ]] || continue
    if grep -qE ';[[:space:]]*$' "$block"; then
      fail "$name: a code block that is no whole program: $(head -1 "$block")"
    fi
  done
  for prog in "$dir"/*.prog; do
    [[ -e "$prog" ]] || continue
    n=$(basename "$prog" .prog)
    expected="$dir/$((n + 1)).out"
    [[ -f "$expected" ]] || fail "$name: example $n has no output shown after it"
    unroff "$prog" >"$dir/$n.c"
    pc=qxrt run=()
    if grep -q '<gtk/gtk.h>' "$dir/$n.c"; then pc=qxrt-gtk run=("$with_xvfb"); fi
    # shellcheck disable=SC2046
    cc -std=c99 -pedantic -Wall -Wextra -Werror "$dir/$n.c" -o "$dir/$n" \
      $(pkg-config --cflags --libs "$pc") || fail "$name: example $n does not compile"
    "${run[@]}" "$dir/$n" >"$dir/$n.got" || fail "$name: example $n exits with status $?"
    unroff "$expected" | diff -u - "$dir/$n.got" || fail "$name: example $n prints otherwise"
    # The console programs pass the leak check that qxrt(3) prints (LEAK CHECKERS).
    if [[ -z "${run[*]}" && -n "$valgrind" ]]; then
      "$valgrind" --leak-check=full --error-exitcode=9 \
        --suppressions="$(pkg-config --variable=valgrind_suppressions qxrt)" "$dir/$n" \
        >/dev/null 2>"$dir/$n.valgrind" || { cat "$dir/$n.valgrind"; fail "$name: example $n fails the leak check"; }
    fi
    programs=$((programs + 1))
  done
done
[[ $programs -ge 8 ]] || fail "only $programs example programs found"
echo "manual examples: $programs programs compiled in C99 and run"
