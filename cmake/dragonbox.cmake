# SPDX-License-Identifier: MIT
# The shortest-digits header of the number formatting, dragonbox/dragonbox.h (Debian's
# libdragonbox-dev, header only), in a versioned folder off the default include path:
# QX_DRAGONBOX_INCLUDE_DIR names the folder that holds dragonbox/. When it is not given, the
# package's CMake configuration says where it is. A cross build's package search looks in the
# target's folders, where the package is not, so it asks the host in a small CMake run of its
# own (dragonbox-probe/): the header is the same on every target. Without the header the
# formatting writes every non-integral value through snprintf, and the configure says so.
set(QX_DRAGONBOX_INCLUDE_DIR "" CACHE PATH "Folder that holds dragonbox/dragonbox.h (found when empty)")

if(NOT QX_DRAGONBOX_INCLUDE_DIR)
  set(found "")
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(dragonbox CONFIG QUIET)
    if(TARGET dragonbox::dragonbox)
      get_target_property(found dragonbox::dragonbox INTERFACE_INCLUDE_DIRECTORIES)
    endif()
  else()
    set(probe ${CMAKE_BINARY_DIR}/dragonbox-probe)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/dragonbox-probe -B ${probe}
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(status EQUAL 0 AND EXISTS ${probe}/include-dir.txt)
      file(READ ${probe}/include-dir.txt found)
    endif()
  endif()
  foreach(dir IN LISTS found)
    if(EXISTS "${dir}/dragonbox/dragonbox.h")
      set(QX_DRAGONBOX_INCLUDE_DIR "${dir}" CACHE PATH "Folder that holds dragonbox/dragonbox.h (found when empty)" FORCE)
      break()
    endif()
  endforeach()
endif()

if(QX_DRAGONBOX_INCLUDE_DIR AND NOT EXISTS "${QX_DRAGONBOX_INCLUDE_DIR}/dragonbox/dragonbox.h")
  message(FATAL_ERROR "QX_DRAGONBOX_INCLUDE_DIR=${QX_DRAGONBOX_INCLUDE_DIR} holds no dragonbox/dragonbox.h")
elseif(QX_DRAGONBOX_INCLUDE_DIR)
  message(STATUS "Number formatting: shortest digits from ${QX_DRAGONBOX_INCLUDE_DIR}/dragonbox/dragonbox.h")
elseif("$ENV{CI}")
  message(FATAL_ERROR "dragonbox/dragonbox.h is missing (scripts/deps.sh build installs libdragonbox-dev): "
                      "under CI the number formatting is not built without it")
else()
  message(WARNING "dragonbox/dragonbox.h not found (Debian: libdragonbox-dev): the number formatting "
                  "writes every non-integral value through snprintf")
endif()
