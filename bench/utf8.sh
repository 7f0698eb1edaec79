#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The UTF-8 counting benchmark and its table of goals, on one processor, with the previous
# design of the counters (the runtime of an earlier commit, built here as a shared object)
# measured in the same run, its rows interleaved with the others.
#   bench/utf8.sh BUILD_DIR
# QX_BENCH_CPU       the processor to run on (default: the last one this process may use)
# QX_UTF8_PREVIOUS   the commit of the previous design (default 572e9f5; empty: none)
set -euo pipefail
build=$(cd "${1:?usage: utf8.sh BUILD_DIR}" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
previous=${QX_UTF8_PREVIOUS-572e9f5}

args=()
if [[ -n "$previous" ]]; then
  lib="$build/bench/previous-$previous/libqxrt_previous.so"
  if [[ ! -f "$lib" ]] && git -C "$source" cat-file -e "$previous^{commit}" 2>/dev/null; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    echo "== Building the runtime of $previous (the previous design)"
    git -C "$source" archive "$previous" | tar -x -C "$work"
    if { cmake -S "$work" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_TESTING=OFF \
      -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ &&
      cmake --build "$work/build" --target qxrt; } >"$work/log" 2>&1; then
      archive=$(find "$work/build" -name libqxrt.a | head -1)
      mkdir -p "$(dirname "$lib")"
      g++ -shared -o "$lib" -Wl,--whole-archive "$archive" -Wl,--no-whole-archive
    else
      tail -20 "$work/log"
      echo "bench: the runtime of $previous did not build (above)"
    fi
  fi
  if [[ -f "$lib" ]]; then
    args+=("--previous=$lib")
  else
    echo "bench: no runtime of $previous (not in this clone, or no build): the previous design is not measured"
  fi
fi

# The last processor of this process's list ("0-14" or "0,2,5-7"), unless one is given.
cpu=${QX_BENCH_CPU:-$(taskset -pc $$ | sed 's/.*: //; s/.*[,-]//')}
echo "== UTF-8 counting (on processor $cpu, medians of 5 interleaved repetitions)"
taskset -c "$cpu" "$build/bench/bench_utf8" --benchmark_min_time=0.05 \
  --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true "${args[@]}"
