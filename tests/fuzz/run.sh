#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs fuzz targets of a `fuzz` build for SECONDS each, starting from the seed corpus, and
# prints libFuzzer's figures (executions, coverage). New inputs go to BUILD/corpus/NAME, and a
# failing input to BUILD/artifacts (never into the working folder).
#   run.sh BUILD_DIR SECONDS [NAME...]       (default: every target)
set -euo pipefail
build=$1 seconds=$2
shift 2
names=("$@")
[[ ${#names[@]} -gt 0 ]] || names=(needscan utf8 strings format)
seeds=$(cd "$(dirname "$0")" && pwd)/corpus
mkdir -p "$build/artifacts"
for name in "${names[@]}"; do
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  echo "== fuzzing $name for ${seconds}s"
  "$build/tests/fuzz/${name}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/artifacts/$name-" \
    "$corpus" "$seeds/$name" 2>"$build/$name.log" || {
    tail -40 "$build/$name.log"
    exit 1
  }
  grep -E 'stat::number_of_executed_units|cov:' "$build/$name.log" | tail -2
done
