# SPDX-License-Identifier: MIT
# armhf (32-bit ARMv7, hardware float): Debian's g++-arm-linux-gnueabihf, the tests under
# qemu-arm.
#   cmake --preset armhf
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(qx_cross_triplet arm-linux-gnueabihf)
set(qx_cross_qemu qemu-arm)
# 64-bit file offsets and times, as Debian's armhf has them from trixie on (debian-cross.cmake).
set(qx_cross_flags "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
