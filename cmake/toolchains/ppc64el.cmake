# ppc64el: 64-bit POWER, little-endian
set(pelmora_triplet powerpc64le-linux-gnu)
set(pelmora_processor ppc64le)
set(pelmora_qemu qemu-ppc64le-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
