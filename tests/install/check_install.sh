#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what users meet there: the files, the
# example program built with pkg-config and with find_package, the desktop file, the man pages,
# the icon, and Quarnel's window icon taken from the installed theme.
#   check_install.sh BUILD_DIR SOURCE_DIR XPOKE
set -euo pipefail
build=$1 source=$2 xpoke=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
DESTDIR="$work/staged" cmake --install "$build" --prefix /usr >/dev/null
for f in bin/quarnel bin/needscan lib/libqxrt.a include/qxrt.h lib/pkgconfig/qxrt.pc \
  lib/cmake/qxrt/qxrtConfig.cmake share/man/man1/quarnel.1 share/man/man1/needscan.1 \
  share/icons/hicolor/scalable/apps/zarvo.svg share/applications/quarnel.desktop; do
  [[ -f "$prefix/$f" ]] || { echo "not installed: $f"; exit 1; }
  [[ -f "$work/staged/usr/$f" ]] || { echo "not staged under DESTDIR: $f"; exit 1; }
done

# The example, built against the installed runtime in both ways users do.
cp -r "$source/examples" "$work/pc"
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" make -s -C "$work/pc" >/dev/null
"$work/pc/hello" | diff -u "$source/examples/expected.txt" -
cmake -S "$source/examples" -B "$work/cm" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cm" >/dev/null
"$work/cm/hello" | diff -u "$source/examples/expected.txt" -

desktop-file-validate "$prefix/share/applications/quarnel.desktop"
warnings=$(groff -man -ww -z "$prefix"/share/man/man1/*.1 2>&1)
[[ -z "$warnings" ]] || { echo "groff: $warnings"; exit 1; }
rsvg-convert -o "$work/icon.png" "$prefix/share/icons/hicolor/scalable/apps/zarvo.svg"

# The window's icon comes from the installed theme.
check_icon() {
  XDG_DATA_DIRS="$prefix/share:/usr/local/share:/usr/share" NO_AT_BRIDGE=1 "$prefix/bin/quarnel" &
  local pid=$! window
  window=$("$xpoke" wait Quarnel 20)
  local icon
  icon=$(xprop -id "$window" _NET_WM_ICON | head -c 200)
  "$xpoke" close "$window"
  wait "$pid"
  [[ "$icon" == *"CARDINAL"* ]] || { echo "no _NET_WM_ICON: $icon"; return 1; }
}
export -f check_icon
export prefix xpoke
"$source/tests/tools/with-xvfb.sh" bash -c check_icon
echo "install checks passed"
