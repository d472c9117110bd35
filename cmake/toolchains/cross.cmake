# The toolchain of the cross preset: the architecture PELMORA_ARCH names,
# by Debian's name for it, from the environment through the preset:
#   PELMORA_ARCH=arm64 cmake --workflow --preset cross
if(NOT PELMORA_ARCH)
  message(FATAL_ERROR
          "Name the architecture to build for: PELMORA_ARCH=arm64 cmake "
          "--workflow --preset cross (amd64, arm64, armhf, i386, ppc64el, "
          "s390x or riscv64)")
endif()
if(NOT EXISTS ${CMAKE_CURRENT_LIST_DIR}/${PELMORA_ARCH}.cmake)
  message(FATAL_ERROR "No architecture ${PELMORA_ARCH}: amd64, arm64, armhf, "
                      "i386, ppc64el, s390x or riscv64")
endif()
# Test builds of the compiler read this file again, and need the name too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELMORA_ARCH)
include(${CMAKE_CURRENT_LIST_DIR}/${PELMORA_ARCH}.cmake)
