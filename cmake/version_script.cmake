# SPDX-License-Identifier: MIT
# The version script of the shared runtime libraries, from the header's name list:
#   cmake -DNAMES=header_names.sh -DHEADER=qxrt.h -DINCLUDE=dir -DOUT=qxrt.map -P version_script.cmake
# Every name qxrt.h declares is global in the version node QXRT_1, except the two the program
# defines itself (gui, __qx__guiDefine); everything else is local. Each library exports the
# names of the list that it defines (the linker passes over the others).
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND bash ${NAMES} ${HEADER} -I${INCLUDE}
                OUTPUT_VARIABLE names RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NAMES} ${HEADER}: status ${status}")
endif()
string(REPLACE "\n" ";" names "${names}")
list(REMOVE_ITEM names "" gui __qx__guiDefine)
list(LENGTH names count)
if(count LESS 40)
  message(FATAL_ERROR "${HEADER}: only ${count} names read")
endif()
set(text "/* Written by the build from qxrt.h's names (cmake/version_script.cmake). */\nQXRT_1 {\n  global:\n")
foreach(name IN LISTS names)
  string(APPEND text "    ${name};\n")
endforeach()
string(APPEND text "  local:\n    *;\n};\n")
file(WRITE ${OUT}.tmp "${text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
