#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The managed-string benchmark with the everyday loop, and STR$ against other number
# formatters, on one processor: medians of interleaved repetitions, each binary ending with
# its table of goals. Then the everyday loop linked with libqxrt.a and with libqxrt.so.1, the
# two binaries run in alternation, with the ratio of their medians.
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

echo "== The shared library against the archive (on processor $cpu, medians of $rounds alternating runs)"
times=$(mktemp) run=$(mktemp)
trap 'rm -f "$times" "$run"' EXIT
for _ in $(seq "$rounds"); do
  for form in static shared; do
    binary=$build/bench/bench_strings
    if [[ $form == shared ]]; then binary+=_shared; fi
    # CSV rows: "name",iterations,real_time,cpu_time,time_unit,...
    taskset -c "$cpu" "$binary" --benchmark_filter='^BM_(loop_one_variable|str_counters)$' \
      --benchmark_min_time=0.1 --benchmark_out="$run" --benchmark_out_format=csv >/dev/null 2>&1
    awk -F, -v form="$form" '$1 ~ /^"BM_/ { gsub(/"/, "", $1); print form, $1, $4 }' "$run" >>"$times"
  done
done
median() { awk -v f="$1" -v n="$2" '$1 == f && $2 == n { print $3 }' "$times" | sort -g |
  awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for name in BM_loop_one_variable BM_str_counters; do
  static=$(median static $name) shared=$(median shared $name)
  awk -v n="$name" -v a="$static" -v b="$shared" 'BEGIN {
    r = b / a
    printf "%-24s libqxrt.a %8.3f ms  libqxrt.so.1 %8.3f ms  %5.3fx the time", n, a, b, r
    if (n == "BM_loop_one_variable") printf "  goal <= 1.05x: %s", (r <= 1.05 ? "met" : "NOT MET")
    printf "\n" }'
done
