#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the library's symbols and the deliverables' link lines:
#   - every name qxrt.h declares is defined where the header says, unmangled: the GUI services
#     (the header's last group) in libqxrt-gtk.a, the others in libqxrt.a, and the names the
#     program defines (main, gui, __qx__guiDefine) in neither. The names are read from the
#     header as the version script reads them (cmake/header_names.sh);
#   - neither archive needs the C++ runtime library (no operator new, no exceptions);
#   - quarnel links only GTK 3 (and GDK), GObject, GLib and the C library; needscan only the C
#     library (the sanitizer build adds its own runtimes).
#   check_links.sh LIBQXRT_A QUARNEL NEEDSCAN LIBQXRT_GTK_A SOURCE_DIR GENERATED_INCLUDE
set -euo pipefail
lib=$1 quarnel=$2 needscan=$3 gtklib=$4 source=$5 include=$6
status=0
program_names="main gui __qx__guiDefine"

# The header's names, and those of the header without its GUI group (from its heading to the
# closing directives): the names in the one and not the other are the GUI services.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
header=$source/runtime/qxrt.h
sed '/^\/\* ---- GUI services/,/^#ifdef QXRT_VISIBILITY_PUSHED/{/^#ifdef QXRT_VISIBILITY_PUSHED$/!d}' "$header" >"$work/qxrt.h"
all_names=$("$source/cmake/header_names.sh" "$header" -I"$include")
names=$("$source/cmake/header_names.sh" "$work/qxrt.h" -I"$include")
gtk_names=$(comm -23 <(echo "$all_names") <(echo "$names") |
  grep -vxF -f <(tr ' ' '\n' <<<"$program_names") || true)
if [[ -z $names || -z $gtk_names ]]; then
  echo "qxrt.h: $(wc -w <<<"$names") names outside the GUI group, $(wc -w <<<"$gtk_names") in it"
  exit 1
fi
defined=$(nm --defined-only "$lib" | awk 'NF == 3 {print $3}' | sort -u)
for n in $names; do
  grep -qx -- "$n" <<<"$defined" || { echo "libqxrt.a does not define $n"; status=1; }
done

gtk_defined=$(nm --defined-only "$gtklib" | awk 'NF == 3 {print $3}' | sort -u)
for n in $gtk_names; do
  grep -qx -- "$n" <<<"$gtk_defined" || { echo "libqxrt-gtk.a does not define $n"; status=1; }
done
for n in $program_names; do
  if grep -qx -- "$n" <<<"$defined$gtk_defined"; then
    echo "a library defines $n, which belongs to the program"
    status=1
  fi
done

if nm --undefined-only "$lib" "$gtklib" | grep -E '_Znwm|_Znam|_ZdlPv|__cxa_|__gxx_personality|_ZSt'; then
  echo "libqxrt.a or libqxrt-gtk.a needs the C++ runtime library"
  status=1
fi

# shellcheck source=tests/abi/elf.sh
source "$(dirname "$0")/elf.sh"
for lib_name in $(needed "$quarnel"); do
  case "$lib_name" in
    libgtk-3.so.0|libgdk-3.so.0|libgobject-2.0.so.0|libglib-2.0.so.0|libc.so.6) ;;
    *) echo "quarnel links $lib_name"; status=1 ;;
  esac
done
if [[ "$(needed "$needscan")" != "libc.so.6" ]]; then
  echo "needscan links: $(needed "$needscan" | tr '\n' ' ')"
  status=1
fi
exit $status
