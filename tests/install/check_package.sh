#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks what `make package` ships, built as a distribution builds it:
#   - two copies of the tree at different paths, each built with the release preset (no
#     tests) and packaged at a different time, give byte-identical .deb files;
#   - lintian reports no error and no warning on any package;
#   - each package holds its files (copyright, changelog, gzipped manual pages, stripped
#     libraries, the icon at every size) and the Depends line its binaries need;
#   - CFLAGS and CXXFLAGS from the environment reach the compile lines, without -Werror.
#   check_package.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_package: $*" >&2; exit 1; }

# The tree as a clone holds it: tracked and new files, no build folders.
copy_tree() {
  mkdir -p "$1"
  if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$source" ls-files -z --cached --others --exclude-standard |
      (cd "$source" && xargs -0 tar -cf - --no-recursion --ignore-failed-read 2>/dev/null) |
      tar -xf - -C "$1"
  else
    tar -C "$source" --exclude=./build -cf - . | tar -xf - -C "$1"
  fi
}
SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH

copy_tree "$work/a/quarnel"
copy_tree "$work/second place/tree"
bash "$work/a/quarnel/scripts/package.sh" "$work/out-a" >/dev/null
sleep 1
bash "$work/second place/tree/scripts/package.sh" "$work/out-b" >/dev/null
for deb in "$work"/out-a/*.deb; do
  other="$work/out-b/$(basename "$deb")"
  cmp -s "$deb" "$other" || {
    command -v diffoscope >/dev/null && diffoscope "$deb" "$other" | head -60
    fail "$(basename "$deb") differs between two builds of the same sources"
  }
done
debs=("$work"/out-a/*.deb)
[[ ${#debs[@]} -eq 3 ]] || fail "expected 3 packages, found: ${debs[*]}"

report=$(lintian --pedantic -I "${debs[@]}" 2>&1 | grep -v 'running with root privileges' || true)
[[ -z "$report" ]] || echo "$report"
if grep -qE '^[EW]: ' <<<"$report"; then fail "lintian reports errors or warnings"; fi

arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
deb_of() { echo "$work/out-a/${1}_4.5_${arch}.deb"; }
expect_files() {
  local pkg=$1 contents
  shift
  contents=$(dpkg-deb --contents "$(deb_of "$pkg")")
  for f in "usr/share/doc/$pkg/copyright" "usr/share/doc/$pkg/changelog.gz" "$@"; do
    grep -qE " \./$f( -> .*)?\$" <<<"$contents" || fail "$pkg does not hold $f"
  done
}
expect_depends() {
  local depends
  depends=$(dpkg-deb --field "$(deb_of "$1")" Depends)
  [[ "$depends" =~ $2 ]] || fail "$1: Depends '$depends' does not match '$2'"
  echo "$1: Depends: $depends"
}
icons=()
for size in 16 22 24 32 48 64 128 256; do
  icons+=("usr/share/icons/hicolor/${size}x${size}/apps/zarvo.png")
done
expect_files quarnel usr/bin/quarnel usr/share/man/man1/quarnel.1.gz \
  usr/share/applications/quarnel.desktop usr/share/icons/hicolor/scalable/apps/zarvo.svg "${icons[@]}"
expect_files needscan usr/bin/needscan usr/share/man/man1/needscan.1.gz
lib="usr/lib/$multiarch"
expect_files libqxrt-dev "$lib/libqxrt.a" "$lib/libqxrt-gtk.a" usr/include/qxrt.h \
  "$lib/pkgconfig/qxrt.pc" "$lib/pkgconfig/qxrt-gtk.pc" "$lib/cmake/qxrt/qxrtConfig.cmake" \
  usr/share/man/man3/qxrt.3.gz usr/share/man/man3/__qx_Copy_String.3.gz \
  usr/share/doc/libqxrt-dev/examples/hello.c usr/share/doc/libqxrt-dev/examples/window.c
expect_depends quarnel 'libgtk-3-0'
expect_depends needscan '^libc6 \([^)]*\)$'
expect_depends libqxrt-dev '^libc6-dev, libgtk-3-dev$'

# The shipped files themselves: icons at their sizes, nothing left to strip.
dpkg-deb -x "$(deb_of quarnel)" "$work/x"
dpkg-deb -x "$(deb_of libqxrt-dev)" "$work/x"
for size in 16 22 24 32 48 64 128 256; do
  file "$work/x/usr/share/icons/hicolor/${size}x${size}/apps/zarvo.png" |
    grep -q "$size x $size" || fail "zarvo.png at ${size}x${size} has another size"
done
if readelf -S "$work/x/$lib/libqxrt.a" | grep -q '\.debug_'; then fail "libqxrt.a keeps debug information"; fi
if readelf -S "$work/x/usr/bin/quarnel" | grep -qE '\.symtab|\.debug_'; then fail "quarnel is not stripped"; fi
if grep -qa "$work" "$work/x/$lib/libqxrt.a"; then fail "libqxrt.a holds the build path"; fi

# A distribution's own flags reach the compile lines, and warnings are not errors there.
(
  cd "$work/a/quarnel"
  export CFLAGS='-O2 -D_FORTIFY_SOURCE=2 -fstack-protector-strong' CXXFLAGS='-O1 -fstack-protector-strong'
  export CPPFLAGS='-DQX_FROM_CPPFLAGS' LDFLAGS='-Wl,-z,now'
  cmake --preset release --fresh >/dev/null
)
commands="$work/a/quarnel/build/release/compile_commands.json"
grep '"command"' "$commands" | grep 'needscan\.c' | grep -q -- '-O2 -D_FORTIFY_SOURCE=2 -fstack-protector-strong' ||
  fail "CFLAGS do not reach the compile line of needscan.c"
grep '"command"' "$commands" | grep 'managed\.cpp' | grep -q -- '-O1 -fstack-protector-strong' ||
  fail "CXXFLAGS do not reach the compile line of managed.cpp"
grep '"command"' "$commands" | grep 'managed\.cpp' | grep -q -- '-DQX_FROM_CPPFLAGS' ||
  fail "CPPFLAGS do not reach the compile line of managed.cpp"
if grep -q -- '-Werror' "$commands"; then fail "the release build makes warnings errors"; fi
echo "package checks passed: ${#debs[@]} packages, reproducible, lintian clean"
