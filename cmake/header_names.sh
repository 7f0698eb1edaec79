#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints every name that a header declares at file scope (functions and objects), one per
# line, as the C compiler sees the header: preprocessed, comments and directives gone,
# declarations joined. The one list of the runtime's names: the shared libraries' version
# script is made from it, and the install checks find a manual page for each.
#   header_names.sh HEADER [PREPROCESSOR FLAGS...]   (e.g. -I for the headers it includes)
set -euo pipefail
header=$1
shift
printf '#include "%s"\n' "$(basename "$header")" |
  cc -E -I"$(dirname "$header")" "$@" -x c - |
  awk -v h="$(basename "$header")" '
    /^# [0-9]+ "/ { mine = index($0, "/" h "\"") > 0 || index($0, " \"" h "\"") > 0; next }
    /^[[:space:]]*#/ { next }
    mine { printf "%s ", $0 }' |
  tr ';' '\n' |
  sed -E -n \
    -e '/^[[:space:]]*(struct|typedef)[[:space:]]+[A-Za-z_0-9]+[[:space:]]*$/d' \
    -e 's/.*\([[:space:]]*\*[[:space:]]*([A-Za-z_][A-Za-z_0-9]*)[[:space:]]*\).*/\1/p;t' \
    -e 's/^([^(]*[^A-Za-z_0-9(])?([A-Za-z_][A-Za-z_0-9]*)[[:space:]]*\(.*/\2/p;t' \
    -e 's/^(.*[^A-Za-z_0-9])?([A-Za-z_][A-Za-z_0-9]*)[[:space:]]*(\[[^]]*\])?[[:space:]]*$/\2/p' |
  sort -u
