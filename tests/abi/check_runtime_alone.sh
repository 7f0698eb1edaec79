#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that the runtime library stands without Quarnel:
#   - no source of libqxrt.a or libqxrt-gtk.a, and no header such a source includes, includes
#     (with quotes) a file outside the runtime's folders: Quarnel's headers are those of app/,
#     and a quoted include is looked up beside the including file first, then in the runtime's
#     include folders (its sources' and the build's, which holds qxrt_version.h), as the
#     compiler does;
#   - no object of libqxrt.a references a symbol that Quarnel's own code defines (its start-up
#     sequence, its window definition, its main), whatever the runtime itself defines.
#   check_runtime_alone.sh NM RUNTIME_DIRS LIBQXRT QUARNEL_FILES SOURCE...
# RUNTIME_DIRS: the include folders of the runtime's sources, separated by colons.
# QUARNEL_FILES: the archives and objects of Quarnel's own code, separated by semicolons.
set -euo pipefail
nm=$1 lib=$3 quarnel_files=$4
IFS=':' read -r -a runtime_dirs <<<"$2"
for i in "${!runtime_dirs[@]}"; do runtime_dirs[i]=$(realpath "${runtime_dirs[i]}"); done
shift 4
status=0

# The runtime folder that holds NAME (found there), or nothing.
in_runtime() {
  local dir
  for dir in "${runtime_dirs[@]}"; do
    [[ "$1" != "$dir"/* ]] || { echo "$dir"; return; }
  done
}

declare -A seen=()
pending=("$@")
while ((${#pending[@]} > 0)); do
  file=$(realpath "${pending[0]}")
  pending=("${pending[@]:1}")
  [[ -z "${seen[$file]:-}" ]] || continue
  seen[$file]=1
  while IFS= read -r name; do
    found=
    if [[ -f "$(dirname "$file")/$name" ]]; then
      found=$(realpath "$(dirname "$file")/$name")
    else
      for dir in "${runtime_dirs[@]}"; do
        if [[ -z "$found" && -f "$dir/$name" ]]; then found=$(realpath "$dir/$name"); fi
      done
    fi
    if [[ -z "$found" ]]; then
      echo "$file includes \"$name\", which is found in neither its folder nor the runtime's"
      status=1
      continue
    fi
    if [[ -z "$(in_runtime "$found")" ]]; then
      echo "$file includes $found, outside the runtime's folders"
      status=1
      continue
    fi
    pending+=("$found")
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done
echo "${#seen[@]} files of the runtime read, the sources and the headers they include"

defined() { "$nm" --defined-only "$@" 2>/dev/null | awk 'NF == 3 && $2 ~ /[A-Z]/ {print $3}' | sort -u; }
IFS=';' read -r -a quarnel <<<"$quarnel_files"
quarnel_defined=$(defined "${quarnel[@]}")
if [[ -z "$quarnel_defined" ]]; then
  echo "no symbol read from Quarnel's code: ${quarnel[*]}"
  exit 1
fi
lib_defined=$(defined "$lib")
lib_undefined=$("$nm" --undefined-only "$lib" | awk 'NF == 2 {print $2}' | sort -u)
wanted=$(comm -23 <(echo "$lib_undefined") <(echo "$lib_defined"))
if calls=$(comm -12 <(echo "$wanted") <(echo "$quarnel_defined")) && [[ -n "$calls" ]]; then
  echo "libqxrt.a references Quarnel's code:"
  echo "$calls"
  status=1
fi
echo "$(wc -l <<<"$wanted") symbols libqxrt.a needs from outside, none of Quarnel's $(wc -l <<<"$quarnel_defined")"
exit $status
