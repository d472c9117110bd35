# riscv64: 64-bit RISC-V
set(pelmora_triplet riscv64-linux-gnu)
set(pelmora_processor riscv64)
set(pelmora_qemu qemu-riscv64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
