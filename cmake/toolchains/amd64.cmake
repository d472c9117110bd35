# amd64: 64-bit x86
set(pelmora_triplet x86_64-linux-gnu)
set(pelmora_processor x86_64)
set(pelmora_qemu qemu-x86_64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
