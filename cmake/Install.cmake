# Installing the command and packaging it as a Debian package.
#
# Included from the end of the root CMakeLists.txt. `cmake --install` puts
# four files under the prefix: bin/pelmora, share/man/man1/pelmora.1.gz,
# share/doc/pelmora/copyright and share/doc/pelmora/changelog.gz. `cpack`
# (run in the build directory; the architecture presets run it as their
# last step) makes pelmora_<version>_<arch>.deb of the same four, under
# /usr, with the binary stripped, from what debian/ says of the package
# (as cmake/Debian.cmake read it); dpkg-buildpackage makes the same
# package from debian/ through this very install.

include(GNUInstallDirs)

# Debian wants the manual page and the changelog compressed to the most,
# without a name or a time stamp in the header, as dh_compress does.
set(compressed)
foreach(source ${PROJECT_SOURCE_DIR}/docs/pelmora.1
               ${PROJECT_SOURCE_DIR}/debian/changelog)
  get_filename_component(leaf ${source} NAME)
  set(copy ${PROJECT_BINARY_DIR}/gz/${leaf})
  add_custom_command(OUTPUT ${copy}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
                     COMMAND gzip -9nf ${copy}
                     DEPENDS ${source} VERBATIM)
  list(APPEND compressed ${copy}.gz)
endforeach()
add_custom_target(pelmora_documents ALL DEPENDS ${compressed})

# Directories as Debian packs them, whatever the umask of the install.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE
    OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS pelmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cpack's, or `cmake --install --strip`) also drops the
# sections that dh_strip drops: .comment, and any named .note alone (the
# .note.* sections stay, the build ID among them).
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
        --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/pelmora\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${PROJECT_BINARY_DIR}/gz/pelmora.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright
              ${PROJECT_BINARY_DIR}/gz/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "${pelmora_package}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${pelmora_maintainer}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${pelmora_maintainer}")
set(CPACK_DEBIAN_PACKAGE_SECTION "${pelmora_section}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "${pelmora_priority}")
# CPack puts the summary on the first line and indents the rest itself,
# each empty line a " .": it gets the text as it was before the control
# file indented it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${pelmora_summary}")
string(REGEX REPLACE "(^|\n) " "\\1" description "${pelmora_description}")
string(REGEX REPLACE "(^|\n)\\.(\n|$)" "\\1\\2" description "${description}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${description}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
# The version tag lives in initialised data, which strip keeps.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-deb's own choice for the data.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# The architecture the compiler builds for, in Debian's name for it (not the
# host's, which is what CPack would take), and where its C library is.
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

set(libraries)
if(CMAKE_CROSSCOMPILING)
  # Debian's cross C library, libc6-ARCH-cross, whose shlibs file names the
  # package libc6 of that architecture.
  set(libraries /usr/${triplet}/lib)
endif()

# Run by cpack before it packs: the time stamps, and the Depends from what
# the built binary needs, by dpkg-shlibdeps; and after: the modes of the
# .deb's members.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackBeforePacking.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/AfterPacking.cmake)
file(GENERATE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT
"set(pelmora_binary \"$<TARGET_FILE:pelmora>\")
set(pelmora_arch \"${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}\")
set(pelmora_libraries \"${libraries}\")
set(pelmora_epoch \"${pelmora_epoch}\")
set(pelmora_work \"${PROJECT_BINARY_DIR}/shlibdeps\")
include(\"${CMAKE_CURRENT_LIST_DIR}/BeforePacking.cmake\")
")

include(CPack)
