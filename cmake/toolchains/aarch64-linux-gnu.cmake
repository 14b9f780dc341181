# SPDX-License-Identifier: MIT
# Linux on arm64 (aarch64) with Debian's cross toolchain (g++-aarch64-linux-gnu) and the arm64
# multiarch packages of every dependency (dpkg --add-architecture arm64; scripts/setup.sh
# installs them): the libraries live beside the machine's own, in /usr/lib/aarch64-linux-gnu,
# so the root of the file system is the target's root too. Programs of the build (the default
# character's generator during the build, the tests) run under qemu-user. On an arm64 machine
# this is a native build, with no emulator.
if(CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(CMAKE_C_COMPILER gcc)
  set(CMAKE_CXX_COMPILER g++)
else()
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
  set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
  # The build runs the default character's generator. By its full path, so that tests that run
  # the build's programs with another PATH still find it; -L /: the arm64 dynamic linker and
  # libraries are where multiarch put them, under /.
  find_program(QUILLMERE_QEMU_AARCH64 qemu-aarch64-static)
  if(NOT QUILLMERE_QEMU_AARCH64)
    message(FATAL_ERROR "qemu-aarch64-static not found (bash scripts/setup.sh installs it)")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLMERE_QEMU_AARCH64} -L /)
endif()

# pkg-config reads the arm64 packages' files, never the machine's own.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# Libraries and packages of the target only; programs (bash, cmake, apitrace) of the machine.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
