# 32-bit ARM, hard float: long double is plain double, so the rounding points
# use DoubleDouble.
set(SPECTRUM_TRIPLE arm-linux-gnueabihf)
set(SPECTRUM_QEMU qemu-arm)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
