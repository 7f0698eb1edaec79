#!/usr/bin/env bash
# Runs every fuzz target of a `fuzz` build for SECONDS each, starting from its seed corpus, and
# prints libFuzzer's figures (executions, coverage). New inputs go to BUILD/corpus/NAME.
#   run.sh BUILD_DIR SECONDS
set -euo pipefail
build=$1 seconds=$2
seeds=$(cd "$(dirname "$0")" && pwd)/corpus
for name in needscan utf8 strings; do
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  echo "== fuzzing $name for ${seconds}s"
  "$build/tests/fuzz/${name}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
    -timeout=10 -rss_limit_mb=2048 "$corpus" "$seeds/$name" 2>"$build/$name.log" || {
    tail -40 "$build/$name.log"
    exit 1
  }
  grep -E 'stat::number_of_executed_units|cov:' "$build/$name.log" | tail -2
done
