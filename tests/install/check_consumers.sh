#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a C programmer meets with the installed runtime, in every build they may have:
#   - libqxrt built at -O0 and at -O2, by gcc and by clang, installed with a multiarch
#     library folder, links the example with the plain C driver and pkg-config's flags: the
#     shared library, found at run time through LD_LIBRARY_PATH; the archive, named or in a
#     whole static link (pkg-config --static), without it;
#   - the installed qxrt.h compiles alone (no feature macro, nothing included before it) in
#     C99, C11 and C17 with -pedantic -Wall -Wextra -Werror, and in C++11 to C++20, with gcc
#     and clang, and its version macros are the package's version;
#   - the pkg-config files stay right when the installed tree is moved elsewhere.
#   check_consumers.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_consumers: $*" >&2; exit 1; }
multiarch=$(gcc -print-multiarch 2>/dev/null || true)
libdir=lib/${multiarch:-64}

# The library from each compiler and optimisation level, linked by the C driver alone.
for pair in gcc:g++ clang:clang++; do
  cc=${pair%%:*} cxx=${pair##*:}
  for opt in -O0 -O2; do
    tag="$cc$opt" build="$work/build$cc$opt" prefix="$work/prefix$cc$opt"
    cmake -S "$source" -B "$build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="$opt" -DCMAKE_CXX_FLAGS="$opt" \
      -DBUILD_TESTING=OFF -DQX_BUILD_BENCH=OFF -DCMAKE_INSTALL_LIBDIR="$libdir" >"$work/$tag.log" \
      || { cat "$work/$tag.log"; fail "$tag: configure failed"; }
    cmake --build "$build" --target qxrt qxrt_gtk qxrt_static qxrt_gtk_static manpages >>"$work/$tag.log" 2>&1 \
      || { cat "$work/$tag.log"; fail "$tag: build failed"; }
    for component in libqxrt1 libqxrt-gtk1 libqxrt-dev; do
      cmake --install "$build" --component $component --prefix "$prefix" >/dev/null
    done
    flags=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs qxrt)
    [[ "$flags" == *"-I$prefix/"* || "$flags" == *"-I$prefix/$libdir/pkgconfig/"* ]] ||
      fail "$tag: pkg-config --cflags points outside the prefix: $flags"
    # shellcheck disable=SC2086
    $cc -std=c11 "$source/examples/hello.c" -o "$work/hello$tag" $flags \
      || fail "$tag: cc hello.c \$(pkg-config --cflags --libs qxrt) failed ($flags)"
    readelf -d "$work/hello$tag" | grep -q 'NEEDED.*\[libqxrt\.so\.1\]' ||
      fail "$tag: pkg-config --libs qxrt does not link the shared library"
    LD_LIBRARY_PATH="$prefix/$libdir" "$work/hello$tag" | diff -u "$source/examples/expected.txt" - ||
      fail "$tag: wrong output"
    # The archive: named, with everything else shared and the runtime's variables exported
    # (qxrt(3), LIBRARIES); and a whole static link.
    archive="$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --variable=libdir qxrt)/libqxrt.a"
    cflags=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags qxrt)
    dynamic_list=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --variable=dynamic_list qxrt)
    # shellcheck disable=SC2086
    $cc -std=c11 "$source/examples/hello.c" -o "$work/hello-a$tag" $cflags "$archive" -lm \
      -Wl,--dynamic-list="$dynamic_list"
    nm -D --defined-only "$work/hello-a$tag" | grep -qw __qx__option_error ||
      fail "$tag: the archive's program does not export the runtime's variables"
    static_flags=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --static --cflags --libs qxrt)
    # shellcheck disable=SC2086
    $cc -static -std=c11 "$source/examples/hello.c" -o "$work/hello-s$tag" $static_flags
    for form in a s; do
      if readelf -d "$work/hello-$form$tag" 2>/dev/null | grep -q 'libqxrt'; then
        fail "$tag: the archive's program still needs the shared library"
      fi
      "$work/hello-$form$tag" | diff -u "$source/examples/expected.txt" - || fail "$tag: wrong output"
    done
  done
done

# The installed header alone.
include="$work/prefixgcc-O2/include"
printf '#include <qxrt.h>\nint main(void) { return ERROR; }\n' >"$work/alone.c"
cp "$work/alone.c" "$work/alone.cpp"
for cc in gcc clang; do
  for std in c99 c11 c17; do
    $cc -std=$std -pedantic -Wall -Wextra -Werror -I"$include" -fsyntax-only \
      "$work/alone.c" || fail "$cc -std=$std: qxrt.h does not compile alone"
  done
done
for cxx in g++ clang++; do
  for std in c++11 c++14 c++17 c++20; do
    for undef in "" -U_GNU_SOURCE; do
      $cxx -std=$std $undef -pedantic -Wall -Wextra -Werror -I"$include" -fsyntax-only \
        "$work/alone.cpp" || fail "$cxx -std=$std $undef: qxrt.h does not compile alone"
    done
  done
done
# The version macros say what the package says.
version=$(PKG_CONFIG_PATH="$work/prefixgcc-O2/$libdir/pkgconfig" pkg-config --modversion qxrt)
printf '#include <qxrt.h>\n#include <stdio.h>\nint main(void) { printf("%%d.%%d %%s\\n", QXRT_VERSION_MAJOR, QXRT_VERSION_MINOR, QXRT_VERSION); return 0; }\n' >"$work/version.c"
gcc -std=c99 -I"$include" "$work/version.c" -o "$work/version"
[[ "$("$work/version")" == "$version $version" ]] || fail "qxrt.h's version: $("$work/version"), the package's: $version"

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
