#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a C programmer meets with the installed runtime, in every build they may have:
#   - qxrt.h compiles alone (no feature macro, nothing included before it) in C99, C11 and
#     C17 with -pedantic -Wall -Wextra -Werror, and in C++11 to C++20, with gcc and clang;
#   - libqxrt built at -O0 and at -O2, by gcc and by clang, installed with a multiarch
#     library folder, links the example with the plain C driver and pkg-config's flags;
#   - the pkg-config files stay right when the installed tree is moved elsewhere.
#   check_consumers.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_consumers: $*" >&2; exit 1; }
multiarch=$(gcc -print-multiarch 2>/dev/null || true)
libdir=lib/${multiarch:-64}

# The header alone.
printf '#include <qxrt.h>\nint main(void) { return ERROR; }\n' >"$work/alone.c"
cp "$work/alone.c" "$work/alone.cpp"
for cc in gcc clang; do
  for std in c99 c11 c17; do
    $cc -std=$std -pedantic -Wall -Wextra -Werror -I"$source/runtime" -fsyntax-only \
      "$work/alone.c" || fail "$cc -std=$std: qxrt.h does not compile alone"
  done
done
for cxx in g++ clang++; do
  for std in c++11 c++14 c++17 c++20; do
    for undef in "" -U_GNU_SOURCE; do
      $cxx -std=$std $undef -pedantic -Wall -Wextra -Werror -I"$source/runtime" -fsyntax-only \
        "$work/alone.cpp" || fail "$cxx -std=$std $undef: qxrt.h does not compile alone"
    done
  done
done

# The library from each compiler and optimisation level, linked by the C driver alone.
for pair in gcc:g++ clang:clang++; do
  cc=${pair%%:*} cxx=${pair##*:}
  for opt in -O0 -O2; do
    tag="$cc$opt" build="$work/build$cc$opt" prefix="$work/prefix$cc$opt"
    cmake -S "$source" -B "$build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="$opt" -DCMAKE_CXX_FLAGS="$opt" \
      -DBUILD_TESTING=OFF -DQX_BUILD_BENCH=OFF -DCMAKE_INSTALL_LIBDIR="$libdir" >"$work/$tag.log" \
      || { cat "$work/$tag.log"; fail "$tag: configure failed"; }
    cmake --build "$build" --target qxrt qxrt_gtk manpages >>"$work/$tag.log" 2>&1 \
      || { cat "$work/$tag.log"; fail "$tag: build failed"; }
    cmake --install "$build" --component libqxrt-dev --prefix "$prefix" >/dev/null
    flags=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs qxrt)
    [[ "$flags" == *"-I$prefix/"* || "$flags" == *"-I$prefix/$libdir/pkgconfig/"* ]] ||
      fail "$tag: pkg-config --cflags points outside the prefix: $flags"
    # shellcheck disable=SC2086
    $cc -std=c11 "$source/examples/hello.c" -o "$work/hello$tag" $flags \
      || fail "$tag: cc hello.c \$(pkg-config --cflags --libs qxrt) failed ($flags)"
    "$work/hello$tag" | diff -u "$source/examples/expected.txt" - || fail "$tag: wrong output"
  done
done

# Moved elsewhere, the installed tree still gives the right flags: nothing points back.
mv "$work/prefixgcc-O2" "$work/moved"
flags=$(PKG_CONFIG_PATH="$work/moved/$libdir/pkgconfig" pkg-config --cflags --libs qxrt-gtk)
# shellcheck disable=SC2086
gcc -std=c11 "$source/examples/window.c" -o "$work/window" $flags \
  || fail "moved prefix: window.c does not link ($flags)"
for dir in $(tr ' ' '\n' <<<"$flags" | sed -n -e 's/^-[IL]//p' | grep "$work" || true); do
  [[ -d "$dir" ]] || fail "moved prefix: $dir does not exist"
  [[ "$(realpath "$dir")" == "$work/moved"* || "$dir" != *"$work/prefix"* ]] ||
    fail "moved prefix: $dir points to the old place"
done
echo "consumer checks passed"
