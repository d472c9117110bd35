# Installing the command and packaging it as a Debian package.
#
# Included from the end of the root CMakeLists.txt. `cmake --install` puts
# four files under the prefix: bin/pelmora, share/man/man1/pelmora.1.gz,
# share/doc/pelmora/copyright and share/doc/pelmora/changelog.gz. `cpack`
# (run in the build directory; the architecture presets run it as their
# last step) makes pelmora_<version>_<arch>.deb of the same four, under
# /usr, with the binary stripped.

include(GNUInstallDirs)

# The one contact, in the package and its changelog: a role, not a person.
set(PELMORA_MAINTAINER "Pelmora developers <developers@pelmora.org>")

# Debian's documentation files, made from the sources at configure time: the
# licence in the machine-readable copyright format, and the changelog.
set(debian ${PROJECT_BINARY_DIR}/debian)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright ([^\n]*)" notice "${licence}")
set(holder ${CMAKE_MATCH_1})
# The licence's text after its notice, each line indented by one blank and
# each empty line a lone " .".
string(REGEX REPLACE "^.*Copyright [^\n]*\n\n" "" terms "${licence}")
string(STRIP "${terms}" terms)
string(REGEX REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REGEX REPLACE "\n" "\n " terms "${terms}")
file(WRITE ${debian}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${PELMORA_MAINTAINER}

Files: *
Copyright: ${holder}
License: Expat
 ${terms}
")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in
               ${debian}/changelog @ONLY)
file(STRINGS ${debian}/changelog latest LIMIT_COUNT 1)
if(NOT latest MATCHES "^${PROJECT_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog.in starts with '${latest}': "
                      "give version ${PROJECT_VERSION} an entry on top")
endif()

# Debian wants the manual page and the changelog compressed to the most,
# without a name or a time stamp in the header.
set(compressed)
foreach(source ${PROJECT_SOURCE_DIR}/docs/pelmora.1 ${debian}/changelog)
  get_filename_component(leaf ${source} NAME)
  set(copy ${debian}/gz/${leaf})
  add_custom_command(OUTPUT ${copy}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
                     COMMAND gzip -9nf ${copy}
                     DEPENDS ${source} VERBATIM)
  list(APPEND compressed ${copy}.gz)
endforeach()
add_custom_target(pelmora_documents ALL DEPENDS ${compressed})

install(TARGETS pelmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cpack's, or `cmake --install --strip`) also drops the
# sections a program never reads at run time, as Debian's own tools do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
        --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/pelmora\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${debian}/gz/pelmora.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${debian}/copyright ${debian}/gz/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "pelmora")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Pelmora developers")
set(CPACK_PACKAGE_CONTACT "${PELMORA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "measure how fast whole files can be read")
# Debian's long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Pelmora reads each file named on its command line from its first byte to
its last, in 64 KiB chunks, and prints the size, the time the reads took and
the speed in MiB/s, one line per file. Regular files and whole block devices
can be measured. With the page cache dropped beforehand it measures the
disk; without, the memory that caches it.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# The version tag lives in initialised data, which strip keeps.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PELMORA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")

# The architecture the compiler builds for, in Debian's name for it (not the
# host's, which is what CPack would take).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
                OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(PELMORA_DPKG_ARCHITECTURE dpkg-architecture)
if(PELMORA_DPKG_ARCHITECTURE AND triplet)
  execute_process(COMMAND ${PELMORA_DPKG_ARCHITECTURE} -t ${triplet}
                          -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
  if(arch)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${arch})
  endif()
endif()

# Depends, from the built binary when cpack runs: the C library at the
# highest symbol version it needs, and nothing else.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackDepends.cmake)
if(CMAKE_READELF)
  set(readelf ${CMAKE_READELF})
else()
  set(readelf readelf)
endif()
file(GENERATE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT
"set(pelmora_binary \"$<TARGET_FILE:pelmora>\")
set(pelmora_readelf \"${readelf}\")
include(\"${CMAKE_CURRENT_LIST_DIR}/Depends.cmake\")
")

include(CPack)
