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

# The build's packages are the source package's Build-Depends (debian/control), read from there
# so that the two never differ: without debhelper (make package's own, below) and with
# build-essential (make, g++), which Build-Depends leaves out as every Debian build may.
control="$(dirname "$0")/../debian/control"
mapfile -t build < <(
  awk '/^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, ""); print; next }
       on && /^[ \t]/ { print; next }
       { on = 0 }' "$control" | tr ',' '\n' |
    sed -e 's/|.*//' -e 's/([^)]*)//g' -e 's/\[[^]]*\]//g' -e 's/<[^>]*>//g' -e 's/[[:space:]]//g' \
      -e '/^$/d' -e '/^debhelper/d'
)
if [[ ${#build[@]} -eq 0 ]]; then
  echo "deps: no Build-Depends in $control" >&2
  exit 2
fi
build+=(build-essential)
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
  qemu-user                        # the cross stages' tests, under emulation
  g++-aarch64-linux-gnu g++-arm-linux-gnueabi g++-arm-linux-gnueabihf  # their cross compilers:
  g++-s390x-linux-gnu g++-powerpc64le-linux-gnu g++-riscv64-linux-gnu  # aarch64, armel, armhf, ...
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
  echo "deps: install them as root with:" >&2
  command="apt-get update && apt-get install ${missing[*]}"
  if command -v sudo >/dev/null; then
    echo "  sudo sh -c '$command'" >&2
  else
    echo "  su -c '$command'" >&2
  fi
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
    echo "deps: waiting for the package lock ($((deadline - SECONDS)) s left)" >&2
    sleep 5
  done
}

locked() {
  if grep -q -E 'Could not get lock|Unable to lock|Unable to acquire' "$log"; then
    echo "deps: the package lock stayed held for $lock_wait s (QX_APT_LOCK_WAIT)" >&2
  fi
}

# apt-get's progress (APT::Status-Fd: "dlstatus:N:PERCENT:TEXT", "pmstatus:PACKAGE:PERCENT:TEXT")
# as a line at every tenth of the download and of the installation.
progress() {
  local kind percent text step shown_dl=-1 shown_pm=-1
  while IFS=: read -r kind _ percent text; do
    step=$((${percent%%.*} / 10 * 10))
    case "$kind" in
      dlstatus) ((step <= shown_dl)) || echo "deps: downloaded $step %" ;;
      pmstatus) ((step <= shown_pm)) || echo "deps: installed $step % ($text)" ;;
    esac
    case "$kind" in
      dlstatus) ((step <= shown_dl)) || shown_dl=$step ;;
      pmstatus) ((step <= shown_pm)) || shown_pm=$step ;;
    esac
  done
}

echo "deps: installing ${missing[*]}"
echo "deps: reading the package lists (apt-get update)"
if ! apt update -qq; then
  tail -30 "$log" >&2
  locked
  echo "deps: apt-get update failed; no package was installed" >&2
  exit 1
fi
# What the install downloads: the packages apt-get would fetch, with their sizes.
if apt install -qq --print-uris "${missing[@]}"; then
  awk '/^\047/ { n++; bytes += $3 }
       END { if (n) printf "deps: %d packages to download, %.1f MB\n", n, bytes / 1e6 }' "$log"
fi
if ! { apt install -y -qq -o APT::Status-Fd=3 "${missing[@]}" 3>&1 >/dev/null; } | progress; then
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
echo "deps: installed"
