#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The instructions NEON's whole count spends per 64 bytes in its two steady loops, counted from
# the aarch64 object's disassembly (no timing: this machine runs aarch64 code only emulated):
# the run of ASCII (at most 40) and the steady run over multi-byte text (at most 160).
#   bench/neon_loops.sh [OBJECT]
# OBJECT  count_neon.cpp's object of an aarch64 build; default: compiled here from the tree
#         with aarch64-linux-gnu-g++ -O2 (what the release build uses).
# A loop is a backward branch whose body holds a 16-byte vector load: its instructions, four
# bytes each, divided by the bytes it loads, times 64.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
object=${1:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ -z "$object" ]]; then
  object=$work/count_neon.o
  mkdir -p "$work/include"
  sed 's/@[A-Z_]*@/0/g' "$source/runtime/qxrt_version.h.in" >"$work/include/qxrt_version.h"
  aarch64-linux-gnu-g++ -std=c++20 -O2 -DNDEBUG -I"$source/runtime" -I"$work/include" \
    -c "$source/runtime/utf8/count_neon.cpp" -o "$object"
fi
aarch64-linux-gnu-objdump -d --no-show-raw-insn "$object" |
  awk 'function hex(s,   i, v) {
         v = 0
         for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
         return v
       }
       /^[0-9a-f]+ <.*whole_loop.*>:$/ { on = 1; next }
       /^[0-9a-f]+ <.*>:$/ { on = 0 }
       on && /^ *[0-9a-f]+:/ {
         a = hex(substr($1, 1, length($1) - 1)); op[a] = $2; line[a] = $0; target[a] = -1
         for (f = 3; f < NF; f++)
           if ($(f + 1) ~ /^</ && $f ~ /^[0-9a-f]+$/) target[a] = hex($f)
       }
       END {
         # The loops: a backward branch and its target; only the innermost ones are steady.
         loops = 0
         for (a in op) {
           t = target[a]
           if (op[a] !~ /^(b|b\..*|cbz|cbnz|tbz|tbnz)$/ || t < 0 || t > a + 0) continue
           from[++loops] = t; to[loops] = a + 0
         }
         status = 0
         for (i = 1; i <= loops; i++) {
           inner = 0
           for (j = 1; j <= loops; j++)
             if (j != i && from[j] >= from[i] && to[j] <= to[i] && to[j] - from[j] < to[i] - from[i]) inner = 1
           if (inner) continue
           loads = 0; ext = 0; minv = 0
           for (x = from[i]; x <= to[i]; x += 4) {
             if (line[x] ~ /ldr[ \t]+q[0-9]+/ || op[x] == "ld1") loads++
             if (op[x] == "ext") ext = 1
             if (op[x] == "sminv" || op[x] == "uminv") minv = 1
           }
           if (loads == 0) continue
           if (ext) { kind = "steady run (multi-byte)"; bound = 160 }
           else if (minv) { kind = "run of ASCII"; bound = 40 }
           else continue
           n = (to[i] - from[i]) / 4 + 1
           per64 = n * 64 / (16 * loads)
           if (per64 > bound) status = 1
           printf "%-24s %3d instructions per %d bytes: %5.1f per 64 bytes (at most %d): %s\n",
                  kind, n, 16 * loads, per64, bound, per64 <= bound ? "within" : "OVER"
         }
         exit status
       }'
