#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that a task needs, and only those that are missing. As root it
# runs apt-get; otherwise it prints the command to run.
#   deps.sh [run|test|fuzz|package]...     (default: run)
#     run      building the deliverables and running Quarnel (on a virtual display without one)
#     test     run, plus the test tools (make test; fuzz and package come with it)
#     fuzz     clang with its libFuzzer runtime (make fuzz)
#     package  the packaging tools (make package) and what the package checks use
set -euo pipefail

run=(
  make cmake g++ pkg-config        # the build
  libgtk-3-dev                     # Quarnel's GUI
  flex                             # needscan's scanner generator
  librsvg2-bin                     # the icon's PNG renditions
  xvfb libx11-dev libxtst-dev      # the virtual display and xpoke, for make run without one
)
test=(
  googletest libgtest-dev libgmock-dev  # unit tests
  libbenchmark-dev                 # bench/ (built with the tests, so that it never rots)
  clang-format                     # the format check
  x11-utils desktop-file-utils groff-base man-db clang  # install checks
  valgrind                         # the valgrind run of Quarnel
  g++-12-multilib                  # the i686 stage (-m32; GoogleTest from googletest's sources)
  g++-aarch64-linux-gnu qemu-user  # the aarch64 stage: cross compiler, tests under emulation
  sway grim                        # the Wayland stage: a headless compositor and its screenshots
  dbus-daemon at-spi2-core python3-pyatspi  # the accessible-tree stage
)
fuzz=(clang libclang-rt-dev)
package=(
  git dpkg-dev build-essential debhelper  # make package: a copy of the commit, dpkg-buildpackage, dh
  lintian file binutils appstream locales  # the package checks: lintian, ELF files, AppStream, a locale
)

tasks=("$@")
[[ ${#tasks[@]} -gt 0 ]] || tasks=(run)
packages=()
for task in "${tasks[@]}"; do
  case "$task" in
    run) packages+=("${run[@]}") ;;
    test) packages+=("${run[@]}" "${test[@]}" "${fuzz[@]}" "${package[@]}") ;;
    fuzz) packages+=("${run[@]}" "${fuzz[@]}") ;;
    package) packages+=("${run[@]}" "${package[@]}") ;;
    *) echo "deps: unknown task '$task' (run, test, fuzz, package)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u | sed '/^$/d')
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  log=$(mktemp)
  if ! { apt-get update -qq && apt-get install -y -qq "${missing[@]}"; } \
    </dev/null >"$log" 2>&1; then
    tail -30 "$log" >&2
    echo "deps: apt-get failed" >&2
    exit 1
  fi
  rm -f "$log"
else
  echo "deps: these packages are missing: ${missing[*]}" >&2
  echo "deps: install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
