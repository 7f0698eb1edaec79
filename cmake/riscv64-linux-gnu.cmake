# SPDX-License-Identifier: MIT
# riscv64 (64-bit RISC-V): Debian's g++-riscv64-linux-gnu, the tests under qemu-riscv64.
#   cmake --preset riscv64
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(qx_cross_triplet riscv64-linux-gnu)
set(qx_cross_qemu qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
