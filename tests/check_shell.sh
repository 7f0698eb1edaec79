#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every shell script of the tree passes shellcheck at its default severity (style notes
# included): the files named *.sh and every other file that starts with a sh or bash #! line,
# outside build folders and .git.
#   check_shell.sh SOURCE_DIR
set -euo pipefail
cd "${1:?usage: check_shell.sh SOURCE_DIR}"
scripts=()
while IFS= read -r -d '' file; do
  first=$(head -c 128 "$file" | head -n 1 | tr -d '\0') || true
  if [[ "$file" == *.sh || "$first" =~ ^#!.*[/\ ](ba)?sh([[:space:]]|$) ]]; then
    scripts+=("$file")
  fi
done < <(find . \( -name .git -o -name 'build*' \) -prune -o -type f -print0 | sort -z)
[[ ${#scripts[@]} -gt 0 ]] || { echo "check_shell: no shell script found" >&2; exit 1; }
shellcheck "${scripts[@]}"
echo "shellcheck: ${#scripts[@]} scripts clean"
