#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The UTF-8 counting benchmark and its table of goals, on one processor, with earlier designs of
# the counters (the runtime of an earlier commit, built here as a shared object) measured in the
# same run, their rows interleaved with the others.
#   bench/utf8.sh BUILD_DIR [COMMIT...]
# COMMIT  earlier commits to measure beside this build; the first is the one the goals name.
#         Default: 572e9f5, the block-stepping counters before the one block design.
# QX_BENCH_CPU       the processor to run on (default: the last one this process may use)
# QX_BENCH_MIN_TIME  seconds a repetition of a row runs at least (default 0.02)
set -euo pipefail
build=$(cd "${1:?usage: utf8.sh BUILD_DIR [COMMIT...]}" && pwd)
shift
source=$(cd "$(dirname "$0")/.." && pwd)
commits=("$@")
if [[ ${#commits[@]} -eq 0 ]]; then commits=(572e9f5); fi

args=()
for previous in "${commits[@]}"; do
  lib="$build/bench/previous-$previous/libqxrt_previous.so"
  if [[ ! -f "$lib" ]] && git -C "$source" cat-file -e "$previous^{commit}" 2>/dev/null; then
    work=$(mktemp -d)
    echo "== Building the runtime of $previous"
    git -C "$source" archive "$previous" | tar -x -C "$work"
    if { cmake -S "$work" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_TESTING=OFF \
      -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ &&
      # (the archive: qxrt_static where the shared library is qxrt, qxrt in older trees)
      { cmake --build "$work/build" --target qxrt_static || cmake --build "$work/build" --target qxrt; }; } \
      >"$work/log" 2>&1; then
      archive=$(find "$work/build" -name libqxrt.a | head -1)
      mkdir -p "$(dirname "$lib")"
      g++ -shared -o "$lib" -Wl,--whole-archive "$archive" -Wl,--no-whole-archive
    else
      tail -20 "$work/log"
      echo "bench: the runtime of $previous did not build (above)"
    fi
    rm -rf "$work"
  fi
  if [[ -f "$lib" ]]; then
    args+=("--previous=$previous=$lib")
  else
    echo "bench: no runtime of $previous (not in this clone, or no build): it is not measured"
  fi
done

# The last processor of this process's list ("0-14" or "0,2,5-7"), unless one is given.
cpu=${QX_BENCH_CPU:-$(taskset -pc $$ | sed 's/.*: //; s/.*[,-]//')}
echo "== UTF-8 counting (on processor $cpu, medians of 5 interleaved repetitions)"
taskset -c "$cpu" "$build/bench/bench_utf8" --benchmark_min_time="${QX_BENCH_MIN_TIME:-0.02}" \
  --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true "${args[@]}"
