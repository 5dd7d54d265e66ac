# 64-bit ARM (Linux): long double is IEEE quad.
set(SPECTRUM_TRIPLE aarch64-linux-gnu)
set(SPECTRUM_QEMU qemu-aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
