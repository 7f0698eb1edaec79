#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The installed examples build where a user builds them: in a folder of the user's own, out of
# an installed tree the user cannot write, with the Makefile (make -f) and with CMake (-S). As
# root the builds run as the user nobody. Where pkg-config finds no GUI services the Makefile
# builds hello alone and says so. hello passes the leak check the manual prints.
#   check_example_programs.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
fail() { echo "check_example_programs: $*" >&2; exit 1; }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
examples="$prefix/share/doc/libqxrt-dev/examples"
[[ -f "$examples/Makefile" ]] || fail "no examples installed in $examples"
chmod -R a-w "$prefix"
before=$(cd "$examples" && ls -lA --time-style=+%s)

user="$work/user"
mkdir -p "$user"
as_user=()
if [[ $(id -u) -eq 0 ]]; then
  chmod 0755 "$work"
  chown nobody "$user"
  as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups --)
  "${as_user[@]}" test -r "$examples/Makefile" ||
    fail "the user nobody cannot read $examples (a temporary folder below a private one?)"
fi
# A user's environment: their own home, the installed runtime found through pkg-config, and
# its shared library, outside the loader's folders, through LD_LIBRARY_PATH.
run() {
  (cd "$user" && env -i PATH="$PATH" HOME="$user" PKG_CONFIG_PATH="$prefix/lib/pkgconfig" \
    LD_LIBRARY_PATH="$prefix/lib" "${as_user[@]}" "$@")
}

run make -s -f "$examples/Makefile" >"$work/make.out" 2>&1 || { cat "$work/make.out"; fail "make -f failed"; }
[[ -x "$user/hello" && -x "$user/window" ]] || fail "make -f did not build hello and window in the user's folder"
run ./hello | diff -u "$source/examples/expected.txt" -
# The leak check as qxrt(3) (LEAK CHECKERS) and README print it passes on hello as shipped.
if command -v valgrind >/dev/null; then
  # shellcheck disable=SC2016 # expanded by the user's shell
  run sh -c 'valgrind --leak-check=full --error-exitcode=9 --suppressions=$(pkg-config --variable=valgrind_suppressions qxrt) ./hello' \
    >/dev/null 2>"$work/valgrind.out" || { cat "$work/valgrind.out"; fail "hello fails the documented valgrind command"; }
elif [[ -n "${CI:-}" ]]; then
  fail "valgrind is missing: the examples' leak check cannot be left out under CI"
fi
run make -s -f "$examples/Makefile" clean
[[ ! -e "$user/hello" ]] || fail "make clean left hello"

run cmake -S "$examples" -B cm -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake.out" 2>&1 ||
  { cat "$work/cmake.out"; fail "cmake -S failed"; }
run cmake --build cm >"$work/cmake.out" 2>&1 || { cat "$work/cmake.out"; fail "cmake --build failed"; }
[[ -x "$user/cm/window" ]] || fail "find_package(qxrt) gave no qxrt::gtk"
run cm/hello | diff -u "$source/examples/expected.txt" -

# Without the GUI services: hello alone, and a note for window. (PKG_CONFIG_LIBDIR: nothing of
# the system's either.)
mkdir -p "$work/pc-console"
cp "$prefix/lib/pkgconfig/qxrt.pc" "$work/pc-console/"
sed -i "s|^prefix=.*|prefix=$prefix|" "$work/pc-console/qxrt.pc"
mkdir "$user/console"
[[ -z "${as_user[*]}" ]] || chown nobody "$user/console"
(cd "$user/console" && env -i PATH="$PATH" HOME="$user" PKG_CONFIG_LIBDIR="$work/pc-console" \
  "${as_user[@]}" make -f "$examples/Makefile") >"$work/console.out" 2>&1 ||
  { cat "$work/console.out"; fail "make -f without qxrt-gtk failed"; }
[[ -x "$user/console/hello" && ! -e "$user/console/window" ]] ||
  fail "without qxrt-gtk make -f should build hello alone"
grep -q 'window: not built' "$work/console.out" || fail "no note that window was left out"

after=$(cd "$examples" && ls -lA --time-style=+%s)
[[ "$before" == "$after" ]] || fail "building changed the installed examples folder"
echo "examples: built by $(run id -un) in a folder of its own, with make -f and cmake -S"
