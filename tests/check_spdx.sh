#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every file of code or build rules carries the licence identifier in its first lines; data
# (corpora, expected outputs, the icon) is covered by the copyright file instead.
#   check_spdx.sh SOURCE_DIR
set -euo pipefail
cd "$1"
git rev-parse --git-dir >/dev/null 2>&1 || { echo "not a git checkout: nothing to check"; exit 0; }
status=0
while IFS= read -r f; do
  case "$f" in
    *.cpp | *.hpp | *.c | *.h | *.l | *.def | *.sh | *.cmake | *.in | *.1 | *.3 | *.supp | \
      *.desktop | *.xml | */CMakeLists.txt | CMakeLists.txt | */Makefile | Makefile | .ci/run | \
      debian/rules | .clang-format | .editorconfig) ;;
    *) continue ;;
  esac
  head -3 "$f" | grep -q 'SPDX-License-Identifier: MIT' || { echo "no SPDX line: $f"; status=1; }
done < <(git ls-files --cached --others --exclude-standard | grep -v '^tests/fuzz/corpus/')
exit $status
