# Run by cpack before it packs, through CPACK_PROJECT_CONFIG_FILE, which
# sets pelmora_binary (the built command), pelmora_arch (its Debian
# architecture), pelmora_libraries (where a cross build's C library is),
# pelmora_epoch (the date of the newest changelog entry) and pelmora_work
# (a scratch folder).
#
# The package's time stamps: those of SOURCE_DATE_EPOCH, which CPack uses
# for every member of the .deb and its archives, from the changelog as
# dpkg-buildpackage takes it unless it is set already, so that one commit
# packs to the same bytes wherever and whenever it is packed.
#
# The package's Depends: what Debian's own dpkg-shlibdeps says the binary
# needs, from the shlibs files of the packages that hold its libraries (for
# a cross build, the cross C library's, told with -l and DEB_HOST_ARCH).

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${pelmora_epoch})
endif()

find_program(PELMORA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT PELMORA_DPKG_SHLIBDEPS OR NOT pelmora_arch)
  message(FATAL_ERROR "packing needs dpkg-shlibdeps and dpkg-architecture "
                      "(apt-get install dpkg-dev)")
endif()
# dpkg-shlibdeps wants to be run where a debian/control is; an empty one
# will do, since -O prints what it finds rather than writing substvars.
file(WRITE ${pelmora_work}/debian/control "")
set(search)
foreach(dir IN LISTS pelmora_libraries)
  list(APPEND search -l${dir})
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${pelmora_arch}
                        ${PELMORA_DPKG_SHLIBDEPS} -O ${search} -e${pelmora_binary}
                WORKING_DIRECTORY ${pelmora_work}
                OUTPUT_VARIABLE substvars ERROR_VARIABLE complaints
                RESULT_VARIABLE failed)
if(failed OR NOT substvars MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "dpkg-shlibdeps found no Depends for ${pelmora_binary}:\n"
                      "${complaints}")
endif()
# The cross C library's shlibs name libc6:ARCH; in a package of that very
# architecture that is plain libc6.
string(REGEX REPLACE ":${pelmora_arch}( |,|$)" "\\1" depends "${CMAKE_MATCH_1}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
