# SPDX-License-Identifier: MIT
# The flags the project adds to its own targets, in one place: qx_project_target(TARGET
# [SHIPPED] [NO_CXX_RUNTIME]) gives TARGET the preprocessor flags of the distribution, the
# warnings, -Werror, the sanitizers and the reproducibility flags that the options below ask
# for. Third-party code built here (GoogleTest for the i686 and cross builds) never gets them:
# it is compiled with the compiler's and the distribution's flags alone.
#
#   SHIPPED         the stricter warnings of the code that ships (runtime, Quarnel, needscan)
#   NO_CXX_RUNTIME  no exceptions, no RTTI, no guarded statics: nothing of the C++ runtime

# The distribution's flags arrive through CFLAGS, CXXFLAGS and LDFLAGS (which CMake reads
# itself on the first configure) and CPPFLAGS (which it does not: kept in QX_CPPFLAGS). What the
# project adds is set on its own targets, never in CMAKE_<LANG>_FLAGS.
set(QX_CPPFLAGS "$ENV{CPPFLAGS}" CACHE STRING "Preprocessor flags (CPPFLAGS at the first configure)")
option(QX_WARNINGS "Warnings the sources are kept clean of" ON)
option(QX_WERROR "Turn warnings into errors (the ci and asan presets)" OFF)
set(QX_SANITIZE "" CACHE STRING "Sanitizers to build with, as for -fsanitize= (e.g. address,undefined)")

separate_arguments(qx_cppflags UNIX_COMMAND "${QX_CPPFLAGS}")
set(QX_COMMON_OPTIONS ${qx_cppflags})
if(QX_WARNINGS)
  list(APPEND QX_COMMON_OPTIONS -Wall -Wextra)
  set(QX_STRICT_WARNINGS -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
endif()
if(QX_WERROR)
  list(APPEND QX_COMMON_OPTIONS -Werror)
endif()
# (also used by the rules that call the C compiler themselves, tests/abi)
set(QX_SANITIZE_FLAGS "")
if(QX_SANITIZE)
  set(QX_SANITIZE_FLAGS -fsanitize=${QX_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  list(APPEND QX_COMMON_OPTIONS ${QX_SANITIZE_FLAGS})
endif()
# Build paths stay out of objects and debug information, so that two builds of the same
# sources in different folders give the same bytes.
list(APPEND QX_COMMON_OPTIONS -ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
# Without a build type and without an optimisation level in the flags, optimise as a release.
if(NOT CMAKE_BUILD_TYPE OR CMAKE_BUILD_TYPE STREQUAL "None")
  if(NOT "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "-O")
    list(APPEND QX_COMMON_OPTIONS -O2)
  endif()
endif()
set(QX_NO_CXX_RUNTIME -fno-exceptions -fno-rtti -fno-threadsafe-statics)

function(qx_project_target target)
  cmake_parse_arguments(P "SHIPPED;NO_CXX_RUNTIME" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE ${QX_COMMON_OPTIONS})
  if(P_SHIPPED)
    target_compile_options(${target} PRIVATE ${QX_STRICT_WARNINGS})
  endif()
  if(P_NO_CXX_RUNTIME)
    target_compile_options(${target} PRIVATE ${QX_NO_CXX_RUNTIME})
  endif()
  if(QX_SANITIZE)
    target_link_options(${target} PRIVATE -fsanitize=${QX_SANITIZE})
  endif()
endfunction()
