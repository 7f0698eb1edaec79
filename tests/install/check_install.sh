#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and checks what users meet there: the files, the
# examples built with pkg-config and with find_package (the GUI one closed on a virtual X
# server), the README's C example, a manual page for every name qxrt.h declares, the desktop
# file, the icon, and Quarnel's window icon taken from the installed theme.
#   check_install.sh BUILD_DIR SOURCE_DIR XPOKE
set -euo pipefail
build=$1 source=$2 xpoke=$3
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

# On a virtual X server: the window example waits for its close request and ends with 0;
# Quarnel's window icon comes from the installed theme.
on_display() {
  "$work/pc/window" >"$work/window.out" &
  local pid=$! window
  window=$("$xpoke" wait "Window example" 20)
  "$xpoke" close "$window"
  wait "$pid" || { echo "window example: status $?"; return 1; }
  printf 'event: window\nlabel found: yes\n' | diff -u - "$work/window.out"

  XDG_DATA_DIRS="$prefix/share:/usr/local/share:/usr/share" NO_AT_BRIDGE=1 "$prefix/bin/quarnel" &
  pid=$!
  window=$("$xpoke" wait Quarnel 20)
  local icon
  icon=$(xprop -id "$window" _NET_WM_ICON | head -c 200)
  "$xpoke" close "$window"
  wait "$pid"
  [[ "$icon" == *"CARDINAL"* ]] || { echo "no _NET_WM_ICON: $icon"; return 1; }
}
export -f on_display
export prefix xpoke work
NO_AT_BRIDGE=1 "$source/tests/tools/with-xvfb.sh" bash -c on_display
echo "install checks passed"
