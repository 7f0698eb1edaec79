# SPDX-License-Identifier: MIT
# aarch64 (64-bit ARM): Debian's g++-aarch64-linux-gnu, the tests under qemu-aarch64.
#   cmake --preset aarch64
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(qx_cross_triplet aarch64-linux-gnu)
set(qx_cross_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
