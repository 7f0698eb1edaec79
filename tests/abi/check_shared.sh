#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shared runtime libraries as the dynamic linker and a distribution see them:
#   - each exports exactly its committed symbol list (name, version node, function or object):
#     an exported name added or removed fails here until the list, and with it the interface,
#     is changed on purpose; together the lists hold every name of qxrt.h but the two the
#     program defines;
#   - the SONAMEs carry the interface version; libqxrt.so.1 needs the C library and at most
#     its maths library (no C++ runtime, no libgcc_s); libqxrt-gtk.so.1 needs libqxrt.so.1,
#     GTK 3's libraries and the C library;
#   - the programs built against them (a C program, a plugin) name libqxrt.so.1, and with
#     QX_NO_PLT=1 call none of its functions through a PLT stub (qxrt.h's noplt);
#   - beside other code: qxrt.dynlist, the variables a program that links the archives
#     exports, names the lists' variables; libqxrt.so.1 looks at the binding of each of its
#     variables at load (a qx_own_ alias for every one) and stays loaded (NODELETE).
#   check_shared.sh SOURCE_DIR GENERATED_INCLUDE LIBQXRT_SO [LIBQXRT_GTK_SO] -- PROGRAM...
# (NM: the nm of the target's toolchain, for a cross build)
set -euo pipefail
nm=${NM:-nm}
source=$1 include=$2 lib=$3
shift 3
gtklib=
if [[ $1 != -- ]]; then gtklib=$1; shift; fi
shift
status=0
fail() { echo "check_shared: $*"; status=1; }

exported() {
  "$nm" -D --defined-only "$1" |
    awk '$2 != "A" { kind = ($2 ~ /^[TtWi]$/) ? "function" : "object"
                     sub(/@@/, "@", $3); print $3, kind }' | sort
}
check_list() {
  local so=$1 list=$2
  if ! diff -u "$list" <(exported "$so"); then
    fail "$(basename "$so") exports otherwise than $(basename "$list") (- listed, + exported)"
  fi
}
check_list "$lib" "$source/tests/abi/libqxrt.symbols"
lists=("$source/tests/abi/libqxrt.symbols")
if [[ -n $gtklib ]]; then
  check_list "$gtklib" "$source/tests/abi/libqxrt-gtk.symbols"
  lists+=("$source/tests/abi/libqxrt-gtk.symbols")
  listed=$(sed 's/@.*//' "${lists[@]}" | sort)
  declared=$("$source/cmake/header_names.sh" "$source/runtime/qxrt.h" -I"$include" |
    grep -vx -e gui -e __qx__guiDefine)
  if [[ "$listed" != "$declared" ]]; then
    diff -u <(echo "$declared") <(echo "$listed") || true
    fail "the symbol lists and qxrt.h's names differ (- declared, + listed)"
  fi
fi

objects() { awk '$2 == "object" {sub(/@.*/, "", $1); print $1}' "$@" | sort; }
dynlist=$(sed -n 's/^ *\([A-Za-z_][A-Za-z_0-9]*\); *$/\1/p' "$source/runtime/qxrt.dynlist" | sort)
if [[ "$dynlist" != "$(objects "$source/tests/abi/libqxrt.symbols" "$source/tests/abi/libqxrt-gtk.symbols")" ]]; then
  diff -u <(objects "$source/tests/abi/libqxrt.symbols" "$source/tests/abi/libqxrt-gtk.symbols") \
    <(echo "$dynlist") || true
  fail "qxrt.dynlist names otherwise than the lists' variables (- listed, + in qxrt.dynlist)"
fi
own=$("$nm" "$lib" | awk '$3 ~ /^qx_own_/ {sub(/^qx_own_/, "", $3); print $3}' | sort)
if [[ "$own" != "$(objects "$source/tests/abi/libqxrt.symbols")" ]]; then
  diff -u <(objects "$source/tests/abi/libqxrt.symbols") <(echo "$own") || true
  fail "libqxrt.so.1 does not look at the binding of each of its variables (- listed, + looked at)"
fi
readelf -d "$lib" | grep -q 'FLAGS_1.*NODELETE' || fail "libqxrt.so.1 is not marked to stay loaded (-z nodelete)"

# shellcheck source=tests/abi/elf.sh
source "$(dirname "$0")/elf.sh"
[[ "$(soname "$lib")" == libqxrt.so.1 ]] || fail "libqxrt's SONAME is $(soname "$lib")"
needed "$lib" | grep -qx libc.so.6 || fail "libqxrt.so.1 does not name the C library"
for n in $(needed "$lib"); do
  case "$n" in
    libc.so.6|libm.so.6) ;;
    *) fail "libqxrt.so.1 needs $n" ;;
  esac
done
if [[ -n $gtklib ]]; then
  [[ "$(soname "$gtklib")" == libqxrt-gtk.so.1 ]] || fail "libqxrt-gtk's SONAME is $(soname "$gtklib")"
  needed "$gtklib" | grep -qx libqxrt.so.1 || fail "libqxrt-gtk.so.1 does not name libqxrt.so.1"
  for n in $(needed "$gtklib"); do
    case "$n" in
      libqxrt.so.1|libgtk-3.so.0|libgdk-3.so.0|libgobject-2.0.so.0|libglib-2.0.so.0|libc.so.6|libm.so.6) ;;
      *) fail "libqxrt-gtk.so.1 needs $n" ;;
    esac
  done
fi
for program in "$@"; do
  needed "$program" | grep -qx libqxrt.so.1 || fail "$(basename "$program") does not link libqxrt.so.1"
  if [[ ${QX_NO_PLT:-0} == 1 ]]; then
    stubs=$(readelf -rW "$program" | awk '/JUMP_SLOT/ && $5 ~ /^(__qx|ERR__qx)/ { printf " %s", $5 }')
    [[ -z $stubs ]] || fail "$(basename "$program") calls through PLT stubs:$stubs"
  fi
done
exit $status
