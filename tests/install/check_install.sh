#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and checks what users meet there: the files, the
# examples built with pkg-config and with find_package (the GUI one closed by a window manager
# on a virtual X server), the README's C example, a manual page for every name qxrt.h declares,
# the desktop file, the icon, Quarnel's window icon taken from the installed theme, and the
# manual: every name's page (the unprefixed ones in section 3qxrt), the version of every page,
# no quoted text split over a macro's arguments, every example program compiled and run.
#   check_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "check_install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
DESTDIR="$work/staged" cmake --install "$build" --prefix /usr >/dev/null
for f in bin/quarnel bin/needscan lib/libqxrt.a lib/libqxrt-gtk.a include/qxrt.h include/qxrt_version.h \
  lib/libqxrt.so lib/libqxrt.so.1 lib/libqxrt-gtk.so lib/libqxrt-gtk.so.1 \
  share/qxrt/valgrind/qxrt.supp lib/cmake/qxrt/qxrtConfigVersion.cmake \
  lib/pkgconfig/qxrt.pc lib/pkgconfig/qxrt-gtk.pc lib/cmake/qxrt/qxrtConfig.cmake \
  share/man/man1/quarnel.1 share/man/man1/needscan.1 share/man/man3/qxrt.3 \
  share/icons/hicolor/scalable/apps/zarvo.svg share/applications/quarnel.desktop \
  share/doc/libqxrt-dev/examples/window.c; do
  [[ -f "$prefix/$f" ]] || fail "not installed: $f"
  [[ -f "$work/staged/usr/$f" ]] || fail "not staged under DESTDIR: $f"
done

# The names the program defines are in no installed library.
for n in main gui __qx__guiDefine; do
  if nm --defined-only "$prefix"/lib/libqxrt*.a | awk 'NF == 3 {print $3}' | grep -qx "$n"; then
    fail "an installed library defines $n"
  fi
done

# Every declared name opens a page with man, from the installed prefix: the runtime's own
# names in section 3, the names without its prefix (ERROR, EmptyString, gui) in the library's
# section 3qxrt, so that they claim no page name of section 3 that another package may have.
export MANPAGER=cat MANWIDTH=80
for name in $("$source/cmake/header_names.sh" "$prefix/include/qxrt.h"); do
  section=3
  if [[ $name != *__qx* ]]; then
    section=3qxrt
    [[ ! -e "$prefix/share/man/man3/$name.3" ]] || fail "man3/$name.3: a generic page name"
    [[ -f "$prefix/share/man/man3/$name.3qxrt" ]] || fail "no man3/$name.3qxrt"
  fi
  page=$(man -M "$prefix/share/man" "$section" "$name" 2>/dev/null) || fail "man $section $name: no page"
  grep -q -- "$name" <<<"$page" || fail "man $section $name: the page does not mention $name"
done
# groff from the manual's root, where the ".so" links resolve as man resolves them.
warnings=$(cd "$prefix/share/man" && groff -man -ww -z man1/*.1 man3/*.3 man3/*.3qxrt 2>&1)
[[ -z "$warnings" ]] || fail "groff: $warnings"
# Every page carries the project's version, the one in qxrt.h.
version=$(sed -n 's/^#define QXRT_VERSION "\(.*\)"$/\1/p' "$prefix/include/qxrt_version.h")
[[ -n "$version" ]] || fail "qxrt_version.h defines no QXRT_VERSION"
for page in "$prefix"/share/man/man[13]/*; do
  grep -q '^\.so ' "$page" && continue
  grep -q "^\.TH .* \"Quarnel $version\" " "$page" || fail "$page: $(grep '^\.TH' "$page") is not version $version"
done
# A quoted text split over the arguments of an alternating-font macro (.BR, .IR, ...) loses
# its blanks: .BR \(dqInvalid UTF8 string!\(dq renders "InvalidUTF8string!". Such a text
# must be one quoted argument.
if grep -nP '^\.(BR|RB|BI|IB|IR|RI) (.*\s)?\\\(dq((?!\\\(dq)\S)*(\s|$)' "$prefix"/share/man/man[13]/*; then
  fail "a quoted text split over a macro's arguments"
fi

# Each component installs its own files: the shared libraries (and their SONAME links) alone
# in theirs, the links that -lqxrt finds with the development files.
component_files() {
  rm -rf "$work/component"
  cmake --install "$build" --component "$1" --prefix "$work/component" >/dev/null
  (cd "$work/component" && find . ! -type d | sed 's|^\./||' | sort | tr '\n' ' ')
}
[[ "$(component_files libqxrt1)" == "lib/libqxrt.so.1 lib/libqxrt.so.1.0.0 " ]] ||
  fail "component libqxrt1 holds: $(component_files libqxrt1)"
[[ "$(component_files libqxrt-gtk1)" == "lib/libqxrt-gtk.so.1 lib/libqxrt-gtk.so.1.0.0 " ]] ||
  fail "component libqxrt-gtk1 holds: $(component_files libqxrt-gtk1)"
dev=$(component_files libqxrt-dev)
for f in lib/libqxrt.so lib/libqxrt-gtk.so lib/libqxrt.a include/qxrt_version.h; do
  [[ " $dev" == *" $f "* ]] || fail "component libqxrt-dev lacks $f"
done
[[ "$dev" != *".so.1"* ]] || fail "component libqxrt-dev holds a shared library: $dev"

# The examples, built against the installed runtime in both ways users do; the shared library
# found at run time from the prefix.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig" LD_LIBRARY_PATH="$prefix/lib"
[[ -f "$(pkg-config --variable=valgrind_suppressions qxrt)" ]] ||
  fail "pkg-config's valgrind_suppressions does not name the installed file"
[[ "$(pkg-config --modversion qxrt)" == "$version" ]] || fail "qxrt.pc's version is not $version"
# Every example program of the manual, compiled in strict C99 and run (the GUI one on a
# virtual X server).
"$source/tests/install/check_examples.sh" "$prefix/share/man/man3" "$source/tests/tools/with-xvfb.sh"
cp -r "$prefix/share/doc/libqxrt-dev/examples" "$work/pc"
make -s -C "$work/pc" >/dev/null
"$work/pc/hello" | diff -u "$source/examples/expected.txt" -
cmake -S "$prefix/share/doc/libqxrt-dev/examples" -B "$work/cm" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cm" >/dev/null
"$work/cm/hello" | diff -u "$source/examples/expected.txt" -
[[ -x "$work/cm/window" ]] || fail "find_package(qxrt) gave no qxrt::gtk"
readelf -d "$work/cm/hello" | grep -q 'NEEDED.*\[libqxrt\.so\.1\]' || fail "qxrt::qxrt is not the shared library"

# The package's targets and components: the archive as qxrt::qxrt_static (no libqxrt.so
# needed), a component it does not have named in the failure.
mkdir -p "$work/pkg"
cat >"$work/pkg/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(consumer LANGUAGES C)
find_package(qxrt ${VERSION} REQUIRED COMPONENTS gtk)
add_executable(hello_static ${SOURCE}/examples/hello.c)
target_link_libraries(hello_static PRIVATE qxrt::qxrt_static)
add_executable(window_static ${SOURCE}/examples/window.c)
target_link_libraries(window_static PRIVATE qxrt::gtk_static)
CMAKE
cmake -S "$work/pkg" -B "$work/pkg/b" -DCMAKE_PREFIX_PATH="$prefix" -DSOURCE="$source" \
  -DVERSION="$version" >/dev/null
cmake --build "$work/pkg/b" >/dev/null
if readelf -d "$work/pkg/b/hello_static" "$work/pkg/b/window_static" | grep -q libqxrt; then
  fail "qxrt::qxrt_static or qxrt::gtk_static links a shared runtime library"
fi
env -u LD_LIBRARY_PATH "$work/pkg/b/hello_static" | diff -u "$source/examples/expected.txt" -
# (and an executable that links it exports the runtime's variables: qxrt(3), THE RUNTIME BESIDE
# OTHER CODE)
nm -D --defined-only "$work/pkg/b/hello_static" | grep -qw __qx__option_error ||
  fail "qxrt::qxrt_static does not export the runtime's variables from an executable"
sed -i 's/COMPONENTS gtk/COMPONENTS gtk bogus/' "$work/pkg/CMakeLists.txt"
if cmake -S "$work/pkg" -B "$work/pkg/c" -DCMAKE_PREFIX_PATH="$prefix" -DSOURCE="$source" \
  -DVERSION="$version" >"$work/bogus.log" 2>&1; then
  fail "find_package(qxrt COMPONENTS bogus) succeeded"
fi
grep -q "no component 'bogus'" "$work/bogus.log" || { cat "$work/bogus.log"; fail "the failure does not name the component"; }

# The README's C example compiles and links as the README says, and runs.
awk '/^```c$/ {on = 1; next} /^```$/ {if (on) exit} on' "$source/README.md" >"$work/readme.c"
[[ -s "$work/readme.c" ]] || fail "no C example in README.md"
# shellcheck disable=SC2046
cc -std=c99 -pedantic -Wall -Wextra -Werror "$work/readme.c" -o "$work/readme" \
  $(pkg-config --cflags --libs qxrt)
"$work/readme" >/dev/null

desktop-file-validate "$prefix/share/applications/quarnel.desktop"
rsvg-convert -o "$work/icon.png" "$prefix/share/icons/hicolor/scalable/apps/zarvo.svg"

# On a desktop (a virtual X server with a window manager): the window example waits for the
# close request the window manager sends and ends with 0; Quarnel's window icon comes from the
# installed theme.
on_display() {
  local pid window icon
  # Each program is ended after a minute should the close request never reach it.
  timeout 60 "$work/pc/window" >"$work/window.out" &
  pid=$!
  window=$("$source/tests/tools/find-window.sh" 'Window example' 20) ||
    { echo "window example: no window"; kill "$pid"; return 1; }
  wmctrl -i -c "$window"
  wait "$pid" || { echo "window example: status $?"; return 1; }
  printf 'event: window\nlabel found: yes\n' | diff -u - "$work/window.out" || return 1

  XDG_DATA_DIRS="$prefix/share:/usr/local/share:/usr/share" NO_AT_BRIDGE=1 timeout 60 "$prefix/bin/quarnel" &
  pid=$!
  window=$("$source/tests/tools/find-window.sh" Quarnel 20) ||
    { echo "quarnel: no window"; kill "$pid"; return 1; }
  icon=$(xprop -id "$window" _NET_WM_ICON)
  wmctrl -i -c "$window"
  wait "$pid" || { echo "quarnel: status $?"; return 1; }
  [[ "$icon" == "_NET_WM_ICON(CARDINAL) = "* ]] || { echo "no _NET_WM_ICON: ${icon:0:200}"; return 1; }
}
export -f on_display
export prefix work source
NO_AT_BRIDGE=1 "$source/tests/tools/with-desktop.sh" bash -c on_display
echo "install checks passed"
