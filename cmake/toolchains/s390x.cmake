# IBM Z, big-endian: long double is IEEE quad.
set(SPECTRUM_TRIPLE s390x-linux-gnu)
set(SPECTRUM_QEMU qemu-s390x)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
