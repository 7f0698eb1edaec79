#!/usr/bin/env bash
# Builds the packages and checks the .deb: the installed files and a Depends line with GTK 3.
#   check_package.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -B "$work" >/dev/null)
deb=$(ls "$work"/*.deb)
ls "$work"/*.tar.gz >/dev/null
contents=$(dpkg-deb --contents "$deb")
for f in usr/bin/quarnel usr/bin/needscan usr/lib/libqxrt.a usr/include/qxrt.h \
  usr/lib/pkgconfig/qxrt.pc usr/lib/cmake/qxrt/qxrtConfig.cmake usr/share/man/man1/quarnel.1 \
  usr/share/man/man1/needscan.1 usr/share/icons/hicolor/scalable/apps/zarvo.svg \
  usr/share/applications/quarnel.desktop; do
  grep -q "\./$f\$" <<<"$contents" || { echo "not in the package: $f"; exit 1; }
done
depends=$(dpkg-deb --field "$deb" Depends)
[[ "$depends" == *libgtk-3-0* ]] || { echo "Depends lacks GTK 3: $depends"; exit 1; }
echo "package checks passed: Depends: $depends"
