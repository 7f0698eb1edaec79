#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, and only those
# that are missing. As root it runs apt-get; otherwise it prints the command to run.
#   deps.sh [fuzz]
set -euo pipefail

packages=(
  make cmake g++ pkg-config        # the build
  libgtk-3-dev                     # Quarnel's GUI
  flex                             # needscan's scanner generator
  googletest libgtest-dev libgmock-dev  # unit tests
  libbenchmark-dev                 # bench/
  xvfb libx11-dev libxtst-dev      # GUI tests on a virtual X server
  clang-format                     # the format check
  x11-utils desktop-file-utils librsvg2-bin groff-base man-db clang  # install checks
  dpkg-dev file                    # make package (shared-library dependencies)
  valgrind                         # the valgrind run of Quarnel
)

# `deps.sh fuzz` adds what `make fuzz` needs: clang with its libFuzzer runtime.
if [[ "${1:-}" == fuzz ]]; then
  packages+=(clang libclang-rt-dev)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" </dev/null
else
  echo "deps: these packages are missing: ${missing[*]}" >&2
  echo "deps: install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
