#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the library's symbols and the deliverables' link lines:
#   - every fixed name of the runtime is defined in libqxrt.a, the GUI services in
#     libqxrt-gtk.a, unmangled; the names the program defines (main, gui, __qx__guiDefine) in
#     neither;
#   - libqxrt.a needs no C++ runtime library (no operator new, no exceptions);
#   - quarnel links only GTK 3 (and GDK), GObject, GLib and the C library; needscan only the C
#     library (the sanitizer build adds its own runtimes).
set -euo pipefail
lib=$1 quarnel=$2 needscan=$3 gtklib=$4
status=0

names="__qx__option_esc __qx__option_delim __qx__me_var__qx__string_var ARGUMENT__qx__string_var
__qx__argument __qx__timer __qx__catch_signal __qx__stop_program __qx__ptrlow __qx__ptrhgh
EmptyString __qx_str_realloc __qx__len __qx__loop_result__qx__string_var __qx__loop_result
__qx_Copy_String __qx_Swap_String __qx__free_str_array_members __qx__loop_helper
__qx__loop_helper2 __qx__strdup __qx__strndup __qx__strcmp __qx__strcasecmp __qx__min_str
__qx__max_str __qx__str ERROR __qx__option_error __qx__error_callback ERR__qx__string_var
__qx__trap __qx__jump __qx__segv __qx__memory__check __qx_utf8_conv __qx__ulen __qx__blen
__qx__ucs2_clen"
defined=$(nm --defined-only "$lib" | awk 'NF == 3 {print $3}' | sort -u)
for n in $names; do
  grep -qx -- "$n" <<<"$defined" || { echo "libqxrt.a does not define $n"; status=1; }
done

gtk_defined=$(nm --defined-only "$gtklib" | awk 'NF == 3 {print $3}' | sort -u)
for n in __qx__guiExecute __qx_gtk_callback __qx_get_by_name __qx__cld __qx__cad; do
  grep -qx -- "$n" <<<"$gtk_defined" || { echo "libqxrt-gtk.a does not define $n"; status=1; }
done
for n in main gui __qx__guiDefine; do
  if grep -qx -- "$n" <<<"$defined$gtk_defined"; then
    echo "a library defines $n, which belongs to the program"
    status=1
  fi
done

if nm --undefined-only "$lib" "$gtklib" | grep -E '_Znwm|_Znam|_ZdlPv|__cxa_|__gxx_personality|_ZSt'; then
  echo "libqxrt.a needs the C++ runtime library"
  status=1
fi

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v -E '^lib(asan|ubsan)\.so'; }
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
