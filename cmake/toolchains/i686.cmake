# 32-bit x86 with x87 arithmetic: long double has a 64-bit significand, and double
# arithmetic carries excess precision.
set(SPECTRUM_TRIPLE i686-linux-gnu)
set(SPECTRUM_QEMU qemu-i386)
set(CMAKE_SYSTEM_PROCESSOR i686)
# Linked statically: qemu-i386 hangs when a dynamically linked i686 program forks.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
