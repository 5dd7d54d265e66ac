# Shared by the Linux cross toolchain files: each sets SPECTRUM_TRIPLE (the
# Debian cross compiler's prefix) and SPECTRUM_QEMU (the qemu-user emulator),
# then includes this file.  The tests run under qemu-user with the target's
# libraries from /usr/${SPECTRUM_TRIPLE}; this machine needs no binfmt_misc.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${SPECTRUM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${SPECTRUM_TRIPLE}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${SPECTRUM_QEMU} -L /usr/${SPECTRUM_TRIPLE})

set(CMAKE_FIND_ROOT_PATH /usr/${SPECTRUM_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config looks for the target's libraries (FFTW), not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${SPECTRUM_TRIPLE}/pkgconfig)
