# 64-bit POWER, little-endian: long double is IBM double-double.
set(SPECTRUM_TRIPLE powerpc64le-linux-gnu)
set(SPECTRUM_QEMU qemu-ppc64le)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
