#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and checks what users meet there: the files, the
# examples built with pkg-config and with find_package (the GUI one closed by a window manager
# on a virtual X server), the README's C example, a manual page for every name qxrt.h declares,
# the desktop file, the icon, and Quarnel's window icon taken from the installed theme.
#   check_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "check_install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
DESTDIR="$work/staged" cmake --install "$build" --prefix /usr >/dev/null
for f in bin/quarnel bin/needscan lib/libqxrt.a lib/libqxrt-gtk.a include/qxrt.h \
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

# Every declared name opens a page with man, from the installed prefix.
export MANPAGER=cat MANWIDTH=80
for name in $("$source/tests/install/header_names.sh" "$prefix/include/qxrt.h"); do
  page=$(man -M "$prefix/share/man" 3 "$name" 2>/dev/null) || fail "man 3 $name: no page"
  grep -q -- "$name" <<<"$page" || fail "man 3 $name: the page does not mention $name"
done
# groff from the manual's root, where the ".so" links resolve as man resolves them.
warnings=$(cd "$prefix/share/man" && groff -man -ww -z man1/*.1 man3/*.3 2>&1)
[[ -z "$warnings" ]] || fail "groff: $warnings"

# The examples, built against the installed runtime in both ways users do.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
cp -r "$prefix/share/doc/libqxrt-dev/examples" "$work/pc"
make -s -C "$work/pc" >/dev/null
"$work/pc/hello" | diff -u "$source/examples/expected.txt" -
cmake -S "$prefix/share/doc/libqxrt-dev/examples" -B "$work/cm" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cm" >/dev/null
"$work/cm/hello" | diff -u "$source/examples/expected.txt" -
[[ -x "$work/cm/window" ]] || fail "find_package(qxrt) gave no qxrt::gtk"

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
