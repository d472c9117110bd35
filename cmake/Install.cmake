# Installing the command and packaging it as a Debian package.
#
# Included from the end of the root CMakeLists.txt. `cmake --install` puts
# exactly two files under the prefix: bin/pelmora and
# share/man/man1/pelmora.1. `cpack` (run in the build directory) makes
# pelmora_<version>_<arch>.deb from the same two files, installed under /usr.

include(GNUInstallDirs)

install(TARGETS pelmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/pelmora.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "pelmora")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Pelmora developers")
set(CPACK_PACKAGE_CONTACT "Pelmora developers <pelmora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "measure how fast whole files can be read")
# Debian's long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Pelmora reads each file named on its command line from its first byte to
its last, in 64 KiB chunks, and prints the size, the time the reads took and
the speed in MiB/s, one line per file. Regular files and whole block devices
can be measured. With the page cache dropped beforehand it measures the
disk; without, the memory that caches it.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# The version tag lives in initialised data, which strip keeps.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")

# A fully static binary needs no other package. Otherwise it links
# libstdc++ and libgcc statically, so the C library is all it needs;
# dpkg-shlibdeps finds the exact version when it is there.
if(NOT (PELMORA_STATIC AND PELMORA_LINKS_STATIC))
  find_program(PELMORA_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(PELMORA_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
  endif()
endif()

include(CPack)
