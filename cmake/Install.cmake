# Installing the command.
#
# Included from the end of the root CMakeLists.txt. `cmake --install` puts
# four files under the prefix: bin/pelmora, share/man/man1/pelmora.1.gz,
# share/doc/pelmora/copyright and share/doc/pelmora/changelog.gz.
# dpkg-buildpackage makes the Debian package from debian/ through this very
# install.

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
# A stripped install (`cmake --install --strip`) also drops the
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
