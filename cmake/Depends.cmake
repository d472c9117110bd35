# Run by cpack before it packs (through CPACK_PROJECT_CONFIG_FILE, which sets
# pelmora_binary and pelmora_readelf): the package's Depends, from what the
# built binary needs of the C library of its own architecture. That is
# libc6 at the highest GLIBC_ symbol version among its references. A shared
# library other than libc6's own (the C and maths libraries, the dynamic
# loader) stops the packing, since nothing would pull it in.

execute_process(COMMAND ${pelmora_readelf} --wide --dynamic --version-info
                        ${pelmora_binary}
                OUTPUT_VARIABLE elf RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${pelmora_readelf} can't read ${pelmora_binary}")
endif()

# libc.so.6, libm.so.6, and the loader by each architecture's name for it
# (ld-linux-x86-64.so.2, ld-linux-armhf.so.3, ld64.so.2, ...).
set(libc6 "lib(c|m)\\.so\\.6|ld(64|-linux[-a-z0-9_]*)\\.so\\.[0-9]")
string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" needed "${elf}")
foreach(library IN LISTS needed)
  if(NOT library MATCHES "\\[(${libc6})\\]$")
    message(FATAL_ERROR "${pelmora_binary} needs ${library}: package libc6 "
                        "does not hold it; link it statically or drop its use")
  endif()
endforeach()

set(highest 0)
string(REGEX MATCHALL "GLIBC_[0-9]+(\\.[0-9]+)+" versions "${elf}")
foreach(version IN LISTS versions)
  string(REPLACE "GLIBC_" "" version ${version})
  if(version VERSION_GREATER highest)
    set(highest ${version})
  endif()
endforeach()
if(NOT needed OR highest VERSION_EQUAL 0)
  message(FATAL_ERROR "${pelmora_binary} is not linked against the C library")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${highest})")
