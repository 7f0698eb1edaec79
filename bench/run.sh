#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every benchmark of bench/ against the build in BUILD_DIR and prints the figures.
#   bench/run.sh BUILD_DIR [CORPUS_DIR]
# CORPUS_DIR, a folder of real BASIC programs (*.bas), makes needscan's input realistic;
# without it a synthetic BASIC text is used.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR [CORPUS_DIR]}" && pwd)
corpus=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$here/utf8.sh" "$build"
if command -v aarch64-linux-gnu-g++ >/dev/null; then
  echo "== NEON's steady loops, instructions per 64 bytes (aarch64 disassembly)"
  bash "$here/neon_loops.sh"
fi
bash "$here/strings.sh" "$build"

echo "== Quarnel against plain GTK 3: exec to window mapped, peak RSS (median of 21, interleaved)"
NO_AT_BRIDGE=1 "$here/../tests/tools/with-xvfb.sh" \
  "$build/bench/mapbench" 21 "$build/quarnel" "$build/bench/gtk_baseline"
echo "== -zarvo, whole process (median of 101, interleaved)"
"$build/bench/mapbench" -v 101 "$build/quarnel" "$build/bench/gtk_baseline" 2>/dev/null

echo "== needscan throughput on 64 MiB of BASIC"
input="$work/input.bas"
if [[ -n "$corpus" ]]; then
  while [[ $(stat -c %s "$input" 2>/dev/null || echo 0) -lt $((64 << 20)) ]]; do
    cat "$corpus"/*.bas >>"$input"
  done
else
  sample="$work/sample.bas"
  for i in $(seq 200); do
    # shellcheck disable=SC2016 # the dollar signs are BASIC's, not the shell's
    printf '%s\r\n' "' report section $i" 'DIM names$(100), total AS INTEGER' \
      "FOR i = 1 TO $i" '  name$ = LEFT$(names$(i), 8) + MID$(line$, 2, 3)' \
      '  PRINT "Total: "; STR$(total); " items"   '"'"' running sum' \
      '  IF INSTR(name$, ",") > 0 THEN total = total + LEN(name$)' 'NEXT i' \
      '/* block comment with "quotes" */ SORT names$' 'INPUT "Again"; a$' >>"$sample"
  done
  while [[ $(stat -c %s "$input" 2>/dev/null || echo 0) -lt $((64 << 20)) ]]; do
    cat "$sample" "$sample" "$sample" "$sample" >>"$input"
  done
fi
truncate -s $((64 << 20)) "$input"
# The same rules with flex's own defaults throughout, as the baseline.
sed '/^#define YY_READ_BUF_SIZE INT_MAX/d' "$build/needscan.c" >"$work/plain.c"
# A baseline that is the same program measures nothing: the line must have been there.
if cmp -s "$build/needscan.c" "$work/plain.c"; then
  echo "bench: the baseline is needscan itself (no YY_READ_BUF_SIZE line removed)" >&2
  exit 1
fi
cc -O2 -o "$work/plain_flex" "$work/plain.c"
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); calc "$e - $s"; }
best() { local b=999 t; for _ in 1 2 3 4 5; do t=$(seconds "$@"); b=$(calc "($t < $b) ? $t : $b"); done; echo "$b"; }
t_cat=$(best sh -c "cat '$input'")
t_ours=$(best sh -c "cat '$input' | '$build/needscan'")
t_plain=$(best sh -c "cat '$input' | '$work/plain_flex'")
printf 'cat            %6.3f s  %8.1f MB/s\n' "$t_cat" "$(calc "64*1.048576/$t_cat")"
printf 'needscan       %6.3f s  %8.1f MB/s\n' "$t_ours" "$(calc "64*1.048576/$t_ours")"
printf 'plain flex     %6.3f s  %8.1f MB/s\n' "$t_plain" "$(calc "64*1.048576/$t_plain")"
printf 'needscan / plain flex = %.3f\n' "$(calc "$t_ours/$t_plain")"
if [[ -n "$corpus" ]]; then
  # The 20th largest program.
  typical=$(find "$corpus" -maxdepth 1 -name '*.bas' -printf '%s %p\n' | sort -k1,1nr -k2 | sed -n '20s/^[0-9]* //p')
  echo "== needscan on one typical program ($(basename "$typical"), $(stat -c %s "$typical") bytes), best of 50"
  b=999
  for _ in $(seq 50); do
    t=$(seconds sh -c "'$build/needscan' < '$typical'")
    b=$(calc "($t < $b) ? $t : $b")
  done
  printf '%.2f ms (including the shell that starts it)\n' "$(calc "$b*1000")"
fi
