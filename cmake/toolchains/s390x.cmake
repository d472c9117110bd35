# s390x: IBM Z
set(pelmora_triplet s390x-linux-gnu)
set(pelmora_processor s390x)
set(pelmora_qemu qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
