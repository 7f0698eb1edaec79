#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The managed-string benchmark with the everyday loop, and STR$ against other number
# formatters, on one processor: medians of interleaved repetitions, each binary ending with
# its table of goals.
#   bench/strings.sh BUILD_DIR
# QX_BENCH_CPU      the processor to run on (default: the last one this process may use)
# QX_BENCH_ROUNDS   the repetitions of every benchmark (default 9)
set -euo pipefail
build=$(cd "${1:?usage: strings.sh BUILD_DIR}" && pwd)
# The last processor of this process's list ("0-14" or "0,2,5-7"), unless one is given.
cpu=${QX_BENCH_CPU:-$(taskset -pc $$ | sed 's/.*: //; s/.*[,-]//')}
rounds=${QX_BENCH_ROUNDS:-9}
args=(--benchmark_min_time=0.1 --benchmark_repetitions="$rounds"
  --benchmark_enable_random_interleaving=true --benchmark_display_aggregates_only=true)
echo "== Managed strings and the everyday loop (on processor $cpu, medians of $rounds interleaved repetitions)"
taskset -c "$cpu" "$build/bench/bench_strings" "${args[@]}"
echo "== STR\$ against other number formatters (on processor $cpu, medians of $rounds interleaved repetitions)"
taskset -c "$cpu" "$build/bench/bench_format" "${args[@]}"
