# SPDX-License-Identifier: MIT
# s390x (64-bit, big-endian): Debian's g++-s390x-linux-gnu, the tests under qemu-s390x.
#   cmake --preset s390x
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(qx_cross_triplet s390x-linux-gnu)
set(qx_cross_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
