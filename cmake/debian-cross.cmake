# SPDX-License-Identifier: MIT
# What every cross toolchain file sets, for a Debian cross compiler of the triplet
# qx_cross_triplet (g++-<triplet>, its C library in /usr/<triplet>) and the qemu-user
# emulator qx_cross_qemu, which runs the tests against that C library (-L). Every program the
# tests start must go through the emulator too: there is no binfmt_misc to start them directly.
# The toolchain file sets qx_cross_triplet, qx_cross_qemu and CMAKE_SYSTEM_PROCESSOR, and the
# target's own compiler flags in qx_cross_flags, then includes this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${qx_cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${qx_cross_triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${qx_cross_triplet})
set(CMAKE_FIND_ROOT_PATH /usr/${qx_cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER) # flex, pkg-config, localedef: the host's
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${qx_cross_qemu} -L /usr/${qx_cross_triplet})
# The 32-bit ARM targets build with 64-bit file offsets and times: without them readdir under
# qemu-arm fails at once with EOVERFLOW (the emulator hands a 32-bit program the host's 64-bit
# directory offsets). The runtime's header uses neither type.
if(qx_cross_flags)
  set(CMAKE_C_FLAGS_INIT "${qx_cross_flags}")
  set(CMAKE_CXX_FLAGS_INIT "${qx_cross_flags}")
endif()
