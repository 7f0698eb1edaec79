# SPDX-License-Identifier: MIT
# armel (32-bit ARMv5, soft float): Debian's g++-arm-linux-gnueabi, the tests under qemu-arm.
#   cmake --preset armel
set(CMAKE_SYSTEM_PROCESSOR armv5te)
set(qx_cross_triplet arm-linux-gnueabi)
set(qx_cross_qemu qemu-arm)
# 64-bit file offsets and times, as Debian's armel has them from trixie on (debian-cross.cmake).
set(qx_cross_flags "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
