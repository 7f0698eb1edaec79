#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages quarnel, needscan and libqxrt-dev, one per install component of
# a release build (install prefix /usr), the way a distribution lays them out: copyright and changelog.gz in each doc folder, gzipped manual pages,
# stripped binaries and libraries, dependencies computed from the binaries.
#
# The tree is built with the release preset (in build/release of the tree this script is in)
# and the flags a distribution sets: CFLAGS, CXXFLAGS, CPPFLAGS and LDFLAGS from the
# environment, each one left unset taken from dpkg-buildflags with all hardening on.
#
# Two runs on the same sources give the same bytes, wherever the tree lies: build paths are
# mapped out of the objects, every time is SOURCE_DATE_EPOCH (by default the last commit's
# time), files have fixed modes and owners and go in name order.
#   package.sh [OUT_DIR]          (default: build/packages of the tree)
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$source/build/packages}
meta="$source/data/package"
build="$source/build/release"
mkdir -p "$out"
out=$(cd "$out" && pwd)

for var in CFLAGS CXXFLAGS CPPFLAGS LDFLAGS; do
  if [[ -z "${!var+set}" ]]; then
    value=$(cd "$source" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$var")
    export "$var=$value"
  fi
done
log="$source/build/release.log"
mkdir -p "$source/build"
if ! (cd "$source" && cmake --preset release --fresh && cmake --build --preset release) >"$log" 2>&1; then
  tail -40 "$log" >&2
  echo "package: the release build failed (log: $log)" >&2
  exit 1
fi

if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
  SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct 2>/dev/null || stat -c %Y "$meta/changelog")
fi
export SOURCE_DATE_EPOCH
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
maintainer=$(sed -n 's/^ -- \(.*>\)  .*/\1/p' "$meta/changelog" | head -1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The stanza of one package from the control template.
stanza() { awk -v p="$1" '/^Package: / {on = ($2 == p)} on' "$meta/control" | sed '/^$/d'; }

for pkg in quarnel needscan libqxrt-dev; do
  root="$work/$pkg"
  DESTDIR="$root" cmake --install "$build" --component "$pkg" --prefix /usr >/dev/null
  doc="$root/usr/share/doc/$pkg"
  mkdir -p "$doc"
  install -m 0644 "$meta/copyright" "$doc/copyright"
  gzip -9n <"$meta/changelog" >"$doc/changelog.gz"
  if [[ -d "$root/usr/share/man" ]]; then
    find "$root/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +
    # A page that is only a ".so" link becomes a symbolic link to its group's page.
    while IFS= read -r page; do
      target=$(zcat "$page" | sed -n '1s|^\.so man[0-9]/||p')
      if [[ -n "$target" ]]; then
        rm "$page"
        ln -s "$target.gz" "$page"
      fi
    done < <(find "$root/usr/share/man" -type f -name '*.gz' | sort)
  fi
  # Binaries without their symbol tables, static libraries without debug information.
  find "$root" -type f -perm -u+x -exec sh -c 'file -b "$1" | grep -q ELF' _ {} \; -print |
    xargs -r strip --remove-section=.comment --remove-section=.note --strip-unneeded
  find "$root" -type f -name '*.a' |
    xargs -r strip --strip-debug --remove-section=.comment --enable-deterministic-archives

  # Depends: from the binaries' shared libraries, or as the template gives it.
  depends=$(stanza "$pkg" | sed -n 's/^Depends: //p')
  if [[ "$depends" == "@SHLIBS@" ]]; then
    mkdir -p "$work/shlibs/debian"
    printf 'Source: quarnel\n\nPackage: %s\nArchitecture: any\n' "$pkg" >"$work/shlibs/debian/control"
    bins=$(find "$root/usr/bin" -type f | sort)
    # shellcheck disable=SC2086
    depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O $bins 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
  fi

  find "$root" -type d -exec chmod 0755 {} +
  find "$root" -type f -exec chmod 0644 {} +
  find "$root/usr/bin" -type f -exec chmod 0755 {} + 2>/dev/null || true
  size=$(du -sk --apparent-size "$root/usr" | cut -f1)
  mkdir -p "$root/DEBIAN"
  {
    echo "Package: $pkg"
    echo "Version: $version"
    echo "Architecture: $arch"
    echo "Maintainer: $maintainer"
    echo "Installed-Size: $size"
    echo "Depends: $depends"
    stanza "$pkg" | sed -n 's/^Section: /Section: /p'
    echo "Priority: optional"
    stanza "$pkg" | sed -n '/^Description: /,$p'
  } >"$root/DEBIAN/control"
  (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
  chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
  find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "$root" \
    "$out/${pkg}_${version}_${arch}.deb" >/dev/null
  echo "package: $out/${pkg}_${version}_${arch}.deb"
done
