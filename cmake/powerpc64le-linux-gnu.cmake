# SPDX-License-Identifier: MIT
# ppc64el (64-bit POWER, little-endian): Debian's g++-powerpc64le-linux-gnu, the tests under
# qemu-ppc64le.
#   cmake --preset ppc64el
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(qx_cross_triplet powerpc64le-linux-gnu)
set(qx_cross_qemu qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
