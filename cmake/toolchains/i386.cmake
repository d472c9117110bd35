# i386: 32-bit x86 at Debian's baseline, the i686, whose floating point is
# the x87 unit's.
set(pelmora_triplet i686-linux-gnu)
set(pelmora_processor i686)
set(pelmora_qemu qemu-i386-static)
# A 64-bit x86 kernel that runs 32-bit programs runs the tests natively,
# through the cross C library's own loader; otherwise qemu does.
set(pelmora_loader /usr/${pelmora_triplet}/lib/ld-linux.so.2)
if(CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL "x86_64" AND EXISTS ${pelmora_loader})
  execute_process(COMMAND ${pelmora_loader} --version
                  RESULT_VARIABLE pelmora_loader_failed OUTPUT_QUIET ERROR_QUIET)
  if(NOT pelmora_loader_failed)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${pelmora_loader} --library-path
        /usr/${pelmora_triplet}/lib)
  endif()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
