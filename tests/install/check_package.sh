#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks what `make package` ships, built by the distribution's own tools from debian/:
#   - two clones of the tree in two folders (one with a blank in its path), their commits made
#     at different times, packaged under different locales, time zones and umasks, give
#     byte-identical .deb files; make package writes nothing outside build/ of its clone;
#   - lintian --pedantic reports no tag at all;
#   - each package holds its files (copyright, changelog, gzipped manual pages, the icon at
#     every size, the AppStream entry, which validates) and the dependencies its contents
#     need: the runtime's development files none of GTK's;
#   - the distribution's flags and hardening reach the compile and link lines and show in the
#     binaries; no build path is left in any shipped file;
#   - CFLAGS, CXXFLAGS and CPPFLAGS from the environment reach the compile lines of the release
#     preset (a distribution's build without debian/), without -Werror.
#   check_package.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap '[[ -n "${QX_KEEP:-}" ]] || rm -rf "$work"' EXIT
fail() { echo "check_package: $*" >&2; exit 1; }

# The tree as a clone holds it, tracked and new files, committed in a repository of its own:
# make package packages the last commit.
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
git_in() {
  local dir=$1
  shift
  git -C "$dir" -c user.name=check -c user.email=check@quarnel.invalid -c commit.gpgsign=false "$@"
}
a="$work/a/quarnel" b="$work/second place/tree"
copy_tree "$a"
git_in "$a" init -q
git_in "$a" add -A
GIT_AUTHOR_DATE='2026-01-01T00:00:00Z' GIT_COMMITTER_DATE='2026-01-01T00:00:00Z' \
  git_in "$a" commit -qm tree
(umask 077 && git clone -q "$a" "$b")
GIT_COMMITTER_DATE='2026-06-30T12:34:56Z' git_in "$b" commit -q --amend --no-edit

# A French locale for the second build, made here (no system locale needs to be generated).
mkdir -p "$work/locale"
localedef -i fr_FR -f UTF-8 "$work/locale/fr_FR.UTF-8" 2>/dev/null ||
  fail "localedef cannot make fr_FR.UTF-8 (scripts/deps.sh package installs locales)"

mkdir -p "$work/home-a" "$work/home-b"
(cd "$a" && umask 022 && HOME="$work/home-a" LC_ALL=C.UTF-8 TZ=UTC make package) \
  >"$work/a.log" 2>&1 || { tail -40 "$work/a.log"; fail "make package failed in the first clone"; }
(cd "$b" && umask 077 && HOME="$work/home-b" LOCPATH="$work/locale" LC_ALL=fr_FR.UTF-8 \
  TZ='XYZ-14' make package) \
  >"$work/b.log" 2>&1 || { tail -40 "$work/b.log"; fail "make package failed in the second clone"; }
grep -q 'make package' "$b/README.md" || fail "the second clone is not a copy of the tree"

# Nothing written outside build/: not in the clone, not beside it, not in the home folder.
for clone in "$a" "$b"; do
  outside=$(git -C "$clone" status --porcelain --ignored --untracked-files=all | grep -v '^!! build/' || true)
  [[ -z "$outside" ]] || fail "make package wrote outside build/ in $clone: $outside"
  [[ "$(ls -A "$(dirname "$clone")")" == "$(basename "$clone")" ]] ||
    fail "make package wrote beside the clone: $(ls -A "$(dirname "$clone")")"
done
written=$(find "$work/home-a" "$work/home-b" -mindepth 1)
[[ -z "$written" ]] || fail "make package wrote into the home folder: $written"

debs_a=$(cd "$a/build/packages" && ls ./*.deb)
debs_b=$(cd "$b/build/packages" && ls ./*.deb)
[[ "$debs_a" == "$debs_b" ]] || fail "the clones build different packages: $debs_a / $debs_b"
for deb in "$a"/build/packages/*.deb; do
  other="$b/build/packages/$(basename "$deb")"
  cmp -s "$deb" "$other" || {
    command -v diffoscope >/dev/null && diffoscope "$deb" "$other" | head -60
    fail "$(basename "$deb") differs between two builds of the same sources"
  }
done

packages=(quarnel needscan libqxrt1 libqxrt-gtk1 libqxrt-dev libqxrt-gtk-dev)
version=$(dpkg-parsechangelog -l "$a/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
deb_of() { echo "$a/build/packages/${1}_${version}_${arch}.deb"; }
for pkg in "${packages[@]}"; do [[ -f "$(deb_of "$pkg")" ]] || fail "no package $pkg"; done
shipped=0
for deb in "$a"/build/packages/*.deb; do [[ "$deb" == *-dbgsym_* ]] || shipped=$((shipped + 1)); done
[[ "$shipped" -eq ${#packages[@]} ]] || fail "expected ${packages[*]}, found: $debs_a"

# Every package, the debug symbols and the build's records included: no tag at all.
report=$(lintian --pedantic -I -E "$a"/build/packages/*.changes 2>&1 | grep -v 'running with root privileges' || true)
[[ -z "$report" ]] || fail "lintian reports: $report"

expect_files() {
  local pkg=$1 contents
  shift
  contents=$(dpkg-deb --contents "$(deb_of "$pkg")")
  for f in "usr/share/doc/$pkg/copyright" "usr/share/doc/$pkg/changelog.gz" "$@"; do
    grep -qE " \./$f( -> .*)?\$" <<<"$contents" || fail "$pkg does not hold $f"
  done
}
expect_not_files() {
  local pkg=$1 contents
  shift
  contents=$(dpkg-deb --contents "$(deb_of "$pkg")")
  for f in "$@"; do
    if grep -qE " \./$f( -> .*)?\$" <<<"$contents"; then fail "$pkg holds $f"; fi
  done
}
expect_depends() {
  local depends
  depends=$(dpkg-deb --field "$(deb_of "$1")" Depends)
  [[ "$depends" =~ $2 ]] || fail "$1: Depends '$depends' does not match '$2'"
  if [[ -n "${3:-}" && "$depends" =~ $3 ]]; then fail "$1: Depends '$depends' matches '$3'"; fi
  echo "$1: Depends: $depends"
}
icons=()
for size in 16 22 24 32 48 64 128 256; do
  icons+=("usr/share/icons/hicolor/${size}x${size}/apps/zarvo.png")
done
metainfo=usr/share/metainfo/invalid.quarnel.quarnel.metainfo.xml
expect_files quarnel usr/bin/quarnel usr/share/man/man1/quarnel.1.gz usr/share/applications/quarnel.desktop \
  "$metainfo" usr/share/icons/hicolor/scalable/apps/zarvo.svg "${icons[@]}"
expect_files needscan usr/bin/needscan usr/share/man/man1/needscan.1.gz
lib="usr/lib/$multiarch"
gtk_files=("$lib/libqxrt-gtk.a" "$lib/pkgconfig/qxrt-gtk.pc" "$lib/cmake/qxrt/qxrtGtkTargets.cmake")
expect_files libqxrt-dev "$lib/libqxrt.a" usr/include/qxrt.h "$lib/pkgconfig/qxrt.pc" \
  "$lib/cmake/qxrt/qxrtConfig.cmake" "$lib/cmake/qxrt/qxrtConfigVersion.cmake" "$lib/cmake/qxrt/qxrtTargets.cmake" \
  usr/share/man/man3/qxrt.3.gz usr/share/man/man3/__qx_Copy_String.3.gz \
  usr/share/doc/libqxrt-dev/examples/Makefile usr/share/doc/libqxrt-dev/examples/hello.c \
  usr/share/doc/libqxrt-dev/examples/window.c
expect_files libqxrt-dev "$lib/libqxrt.so" usr/include/qxrt_version.h usr/share/qxrt/valgrind/qxrt.supp
expect_not_files libqxrt-dev "${gtk_files[@]}" "$lib/libqxrt.so.1" "$lib/libqxrt.so.1.0.0"
expect_files libqxrt-gtk-dev "${gtk_files[@]}" "$lib/libqxrt-gtk.so"
expect_files libqxrt1 "$lib/libqxrt.so.1" "$lib/libqxrt.so.1.0.0"
expect_files libqxrt-gtk1 "$lib/libqxrt-gtk.so.1" "$lib/libqxrt-gtk.so.1.0.0"
expect_depends libqxrt1 '^libc6 \([^)]*\)$'
expect_depends libqxrt-gtk1 'libgtk-3-0' ''
expect_depends libqxrt-gtk1 "libqxrt1 \\(>= ${version//./\\.}\\)" ''
expect_depends libqxrt-dev "libqxrt1 \\(= ${version//./\\.}\\)" ''
expect_depends libqxrt-gtk-dev "libqxrt-gtk1 \\(= ${version//./\\.}\\)" ''
# The shared libraries' dependency information: the symbols files (dpkg-gensymbols checks
# them against the libraries in the build).
for pkg in libqxrt1 libqxrt-gtk1; do
  dpkg-deb --ctrl-tarfile "$(deb_of "$pkg")" | tar -t | grep -qx './symbols' || fail "$pkg has no symbols file"
done
expect_depends quarnel 'libgtk-3-0'
expect_depends needscan '^libc6 \([^)]*\)$'
expect_depends libqxrt-dev '^libc6-dev' 'gtk'
expect_depends libqxrt-gtk-dev "libgtk-3-dev" ''
expect_depends libqxrt-gtk-dev "libqxrt-dev \\(= ${version//./\\.}\\)" ''

# The shipped files themselves: icons at their sizes, nothing left to strip, no build path.
for pkg in "${packages[@]}"; do dpkg-deb -x "$(deb_of "$pkg")" "$work/x"; done
for size in 16 22 24 32 48 64 128 256; do
  file "$work/x/usr/share/icons/hicolor/${size}x${size}/apps/zarvo.png" |
    grep -q "$size x $size" || fail "zarvo.png at ${size}x${size} has another size"
done
if readelf -S "$work/x/$lib/libqxrt.a" | grep -q '\.debug_'; then fail "libqxrt.a keeps debug information"; fi
for bin in usr/bin/quarnel usr/bin/needscan "$lib/libqxrt.so.1.0.0" "$lib/libqxrt-gtk.so.1.0.0"; do
  if readelf -S "$work/x/$bin" | grep -qE '\.symtab|\.debug_'; then fail "$bin is not stripped"; fi
done
for path in "$work" "$a" "$b"; do
  if grep -rlaF "$path" "$work/x"; then fail "a shipped file holds the build path $path"; fi
done

# The software-centre entry and the desktop file validate as installed.
entry=$(appstreamcli validate-tree --pedantic --no-net "$work/x" 2>&1) ||
  fail "appstreamcli validate-tree: $entry"
if grep -E '^ *[EW]: ' <<<"$entry"; then fail "appstreamcli validate-tree reports errors or warnings"; fi
desktop-file-validate "$work/x/usr/share/applications/quarnel.desktop"

# The distribution's flags, all hardening on, on the compile and link lines of the build...
flags() { (cd "$a/build/package/quarnel" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
line_with() { grep -E -- "$1" "$work/a.log" | head -1; }
expect_flags() {
  local line=$1 what=$2 flag
  [[ -n "$line" ]] || fail "no $what in the build log"
  for flag in $3; do
    grep -qF -- " $flag " <<<"$line " || fail "$flag is not on the $what"
  done
}
expect_flags "$(line_with ' -c .*needscan\.c')" "compile line of needscan.c" "$(flags CFLAGS) $(flags CPPFLAGS)"
expect_flags "$(line_with ' -c .*managed\.cpp')" "compile line of managed.cpp" "$(flags CXXFLAGS) $(flags CPPFLAGS)"
expect_flags "$(line_with ' -o ([^ ]*/)?quarnel ')" "link line of quarnel" "$(flags LDFLAGS)"
# ... and in the binaries: position-independent, bound at load time, read-only relocations,
# stack protector and fortified calls where there is anything to protect.
for bin in quarnel needscan; do
  elf="$work/x/usr/bin/$bin"
  readelf -h "$elf" | grep -q 'DYN (Position-Independent' || fail "$bin is not a PIE"
  readelf -d "$elf" | grep -q 'BIND_NOW' || fail "$bin is not bound now"
  readelf -lW "$elf" | grep -q 'GNU_RELRO' || fail "$bin has no RELRO segment"
  nm -D "$elf" | grep -q '__[a-z]*printf_chk' || fail "$bin calls no fortified function"
done
for so in libqxrt.so.1.0.0 libqxrt-gtk.so.1.0.0; do
  readelf -d "$work/x/$lib/$so" | grep -q 'BIND_NOW' || fail "$so is not bound now"
  readelf -lW "$work/x/$lib/$so" | grep -q 'GNU_RELRO' || fail "$so has no RELRO segment"
done
nm -D "$work/x/usr/bin/quarnel" | grep -q '__stack_chk_fail' || fail "quarnel has no stack protector"

# A distribution's own flags reach the release preset's compile lines, and warnings are not
# errors there.
(
  cd "$a"
  export CFLAGS='-O2 -D_FORTIFY_SOURCE=2 -fstack-protector-strong' CXXFLAGS='-O1 -fstack-protector-strong'
  export CPPFLAGS='-DQX_FROM_CPPFLAGS' LDFLAGS='-Wl,-z,now'
  cmake --preset release --fresh >/dev/null
)
commands="$a/build/release/compile_commands.json"
grep '"command"' "$commands" | grep 'needscan\.c' | grep -q -- '-O2 -D_FORTIFY_SOURCE=2 -fstack-protector-strong' ||
  fail "CFLAGS do not reach the compile line of needscan.c"
grep '"command"' "$commands" | grep 'managed\.cpp' | grep -q -- '-O1 -fstack-protector-strong' ||
  fail "CXXFLAGS do not reach the compile line of managed.cpp"
grep '"command"' "$commands" | grep 'managed\.cpp' | grep -q -- '-DQX_FROM_CPPFLAGS' ||
  fail "CPPFLAGS do not reach the compile line of managed.cpp"
if grep -q -- '-Werror' "$commands"; then fail "the release build makes warnings errors"; fi
echo "package checks passed: ${#packages[@]} packages, reproducible, lintian clean"
