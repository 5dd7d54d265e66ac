# 64-bit RISC-V: long double is IEEE quad.
set(SPECTRUM_TRIPLE riscv64-linux-gnu)
set(SPECTRUM_QEMU qemu-riscv64)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
