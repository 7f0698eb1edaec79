# SPDX-License-Identifier: MIT
# i686 (32-bit x86) with the host's gcc in -m32 mode (Debian's g++-12-multilib).
#   cmake --preset i686
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(qx_i686_flags "-m32")
# Without the i386 kernel headers the multilib compiler finds no <asm/...>: the amd64 ones
# serve (they are written for both), through a folder that holds only a link to them.
if(NOT EXISTS /usr/include/i386-linux-gnu/asm AND EXISTS /usr/include/x86_64-linux-gnu/asm)
  set(qx_asm_dir "${CMAKE_BINARY_DIR}/i686-include")
  if(NOT EXISTS "${qx_asm_dir}/asm")
    file(MAKE_DIRECTORY "${qx_asm_dir}")
    file(CREATE_LINK /usr/include/x86_64-linux-gnu/asm "${qx_asm_dir}/asm" SYMBOLIC)
  endif()
  string(APPEND qx_i686_flags " -isystem ${qx_asm_dir}")
endif()
set(CMAKE_C_FLAGS_INIT "${qx_i686_flags}")
set(CMAKE_CXX_FLAGS_INIT "${qx_i686_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
