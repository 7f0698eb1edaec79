#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that a task needs, and only those that are missing. As root it
# runs apt-get, waiting up to QX_APT_LOCK_WAIT seconds (default 300) for another apt or dpkg to
# let go of the package lock, and names the packages that could not be installed; otherwise it
# prints the command to run.
#   deps.sh [build|run|bench|test|fuzz|package|format]...     (default: run)
#     build    building the deliverables (make build)
#     run      build, plus running Quarnel on a desktop of its own without a display (make run)
#     bench    run, plus GoogleTest and Google Benchmark, which the benchmarks build with (make bench)
#     test     bench, plus the test tools (make test; fuzz and package come with it)
#     fuzz     build, plus clang with its libFuzzer runtime (make fuzz)
#     package  build, plus the packaging tools (make package) and what the package checks use
#     format   clang-format (make format, make format-check)
set -euo pipefail

build=(
  make cmake g++ pkg-config        # the build
  libgtk-3-dev                     # Quarnel's GUI
  flex                             # needscan's scanner generator
  libdragonbox-dev                 # the number formatting's shortest digits (a header)
  librsvg2-bin                     # the icon's PNG renditions
)
run=(
  xvfb openbox                     # a virtual X server with a window manager
  xdotool wmctrl imagemagick x11-utils  # finding, driving, photographing and closing the window
)
bench=(
  googletest libgtest-dev libgmock-dev  # the tests' build, which the benchmarks are part of
  libbenchmark-dev                 # Google Benchmark
  libfmt-dev libdouble-conversion-dev  # other number formatters, for context
  libx11-dev                       # mapbench, which times the window's map
)
test=(
  python3                          # the test run's report (ctest's JUnit file)
  shellcheck                       # the shell scripts' check
  locales                          # the de_DE source that the number formatting test compiles
  desktop-file-utils groff-base man-db clang  # install checks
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
format=(clang-format)

tasks=("$@")
[[ ${#tasks[@]} -gt 0 ]] || tasks=(run)
packages=()
for task in "${tasks[@]}"; do
  case "$task" in
    build) packages+=("${build[@]}") ;;
    run) packages+=("${build[@]}" "${run[@]}") ;;
    bench) packages+=("${build[@]}" "${run[@]}" "${bench[@]}") ;;
    test) packages+=("${build[@]}" "${run[@]}" "${bench[@]}" "${test[@]}" "${fuzz[@]}" "${package[@]}"
      "${format[@]}") ;;
    fuzz) packages+=("${build[@]}" "${fuzz[@]}") ;;
    package) packages+=("${build[@]}" "${package[@]}") ;;
    format) packages+=("${format[@]}") ;;
    *) echo "deps: unknown task '$task' (build, run, bench, test, fuzz, package, format)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u | sed '/^$/d')
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "deps: these packages are missing: ${missing[*]}" >&2
  echo "deps: install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
lock_wait=${QX_APT_LOCK_WAIT:-300}
deadline=$((SECONDS + lock_wait))
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# apt-get with its output in the log. dpkg's lock is waited for by apt itself
# (DPkg::Lock::Timeout); the package lists' lock, which "update" takes, is not, so a run that
# found a lock held is tried again until the deadline.
apt() {
  while true; do
    local left=$((deadline - SECONDS))
    ((left > 0)) || left=1
    if apt-get -o DPkg::Lock::Timeout="$left" "$@" </dev/null >"$log" 2>&1; then
      return 0
    fi
    if ! grep -q -E 'Could not get lock|Unable to lock|Unable to acquire' "$log" ||
      ((SECONDS >= deadline)); then
      return 1
    fi
    echo "deps: waiting for the package lock ($((deadline - SECONDS)) s left)"
    sleep 5
  done
}

locked() {
  if grep -q -E 'Could not get lock|Unable to lock|Unable to acquire' "$log"; then
    echo "deps: the package lock stayed held for $lock_wait s (QX_APT_LOCK_WAIT)" >&2
  fi
}

echo "deps: installing ${missing[*]}"
if ! apt update -qq; then
  tail -30 "$log" >&2
  locked
  echo "deps: apt-get update failed; no package was installed" >&2
  exit 1
fi
if ! apt install -y -qq "${missing[@]}"; then
  tail -30 "$log" >&2
  locked
  # Which packages: those the sources do not offer, and those dpkg failed on.
  failed=()
  for p in "${missing[@]}"; do
    candidate=$(apt-cache policy "$p" 2>/dev/null | sed -n 's/^ *Candidate: //p')
    if [[ -z "$candidate" || "$candidate" == "(none)" ]]; then
      failed+=("$p (not in the configured package sources)")
    elif grep -F 'error processing' "$log" | grep -q -F -e "package $p " -e "/${p}_"; then
      failed+=("$p")
    fi
  done
  if [[ ${#failed[@]} -gt 0 ]]; then
    printf 'deps: could not install %s\n' "${failed[@]}" >&2
  else
    echo "deps: apt-get install failed for one of: ${missing[*]}" >&2
  fi
  exit 1
fi
