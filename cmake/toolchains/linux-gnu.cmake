# What every cmake/toolchains/<arch>.cmake shares: Debian's compiler for one
# GNU triplet, and, where that is not the host's own processor, a cross
# build whose programs run under qemu-user with the triplet's libraries.
#
# The including file sets pelmora_triplet (aarch64-linux-gnu),
# pelmora_processor (what CMAKE_HOST_SYSTEM_PROCESSOR says on such a host)
# and pelmora_qemu (qemu-aarch64-static); it may set
# CMAKE_CROSSCOMPILING_EMULATOR itself first.

set(CMAKE_C_COMPILER ${pelmora_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${pelmora_triplet}-g++)

if(CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL pelmora_processor)
  return()
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${pelmora_processor})
# Debian puts a cross compiler's libraries under /usr/TRIPLET, and the
# multiarch packages of that architecture under /usr/lib/TRIPLET.
set(pelmora_sysroot /usr/${pelmora_triplet})
set(CMAKE_FIND_ROOT_PATH ${pelmora_sysroot} /usr/lib/${pelmora_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reports the host's libraries unless told where this
# architecture's are.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${pelmora_triplet}/pkgconfig)

# No binfmt_misc is assumed: what a cross build runs, it runs through this.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(pelmora_qemu_path ${pelmora_qemu} REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${pelmora_qemu_path} -L ${pelmora_sysroot})
endif()
