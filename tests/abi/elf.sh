# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# What the dynamic section of an ELF file names, for the ABI checks that source this file:
#   needed FILE   its NEEDED libraries, one a line (the sanitizers' runtimes left out: the
#                 sanitizer builds add them to every binary)
#   soname FILE   its SONAME
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v -E '^lib(asan|ubsan)\.so'; }
soname() { readelf -d "$1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p'; }
