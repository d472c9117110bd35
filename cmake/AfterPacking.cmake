# Run by cpack after it has packed (CPACK_POST_BUILD_SCRIPTS): gives the
# three members of each .deb the mode 0644 that dpkg-deb gives them.
# CPack 3.25 takes their modes from the files it wrote for them, and so
# from the umask, the one thing of the packing that SOURCE_DATE_EPOCH
# leaves to chance.
#
# A .deb is an ar archive: an 8-byte magic, then for each member a 60-byte
# header of ASCII fields (name 16, time 12, owner 6, group 6, mode 8, size
# 10, "`\n") and its bytes, padded to an even length.

file(WRITE ${CPACK_TOPLEVEL_DIRECTORY}/ar-mode "100644  ")
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  file(SIZE ${deb} length)
  set(header 8)
  while(header LESS length)
    file(READ ${deb} fields OFFSET ${header} LIMIT 60)
    string(SUBSTRING "${fields}" 48 10 size)
    string(STRIP "${size}" size)
    if(NOT size MATCHES "^[0-9]+$" OR NOT fields MATCHES "`\n$")
      message(FATAL_ERROR "${deb} is not an ar archive as CPack writes it")
    endif()
    math(EXPR mode "${header} + 40")
    execute_process(COMMAND dd if=${CPACK_TOPLEVEL_DIRECTORY}/ar-mode
                            of=${deb} bs=1 seek=${mode} conv=notrunc
                            status=none
                    COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR header "${header} + 60 + ${size} + ${size} % 2")
  endwhile()
endforeach()
