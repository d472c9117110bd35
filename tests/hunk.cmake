# The Amiga build's HUNK writer, a tool of the machine that builds, and its
# tests: ELF images made in memory, the tool run on files, and, where the
# m68k cross compiler is installed, a real program linked by amiga.ld.
if(CMAKE_CROSSCOMPILING)
  return()
endif()

set(hunk_dir ${PROJECT_SOURCE_DIR}/platform/amiga/hunk)
add_executable(elf2hunk ${hunk_dir}/elf2hunk.cpp ${hunk_dir}/hunk.cpp)

add_executable(hunk_tests hunk_test.cpp ${hunk_dir}/hunk.cpp)
target_include_directories(hunk_tests PRIVATE ${hunk_dir})
target_link_libraries(hunk_tests PRIVATE GTest::gtest GTest::gtest_main)
# Without the cross compiler, the test that links with it skips and says so.
find_program(PELMORA_M68K_CXX m68k-linux-gnu-g++)
if(PELMORA_M68K_CXX)
  set(m68k_cxx ${PELMORA_M68K_CXX})
else()
  set(m68k_cxx "")
endif()
target_compile_definitions(hunk_tests PRIVATE
  ELF2HUNK_BINARY="$<TARGET_FILE:elf2hunk>"
  AMIGA_LINKER_SCRIPT="${PROJECT_SOURCE_DIR}/platform/amiga/amiga.ld"
  M68K_CXX="${m68k_cxx}")
add_dependencies(hunk_tests elf2hunk)
gtest_discover_tests(hunk_tests DISCOVERY_TIMEOUT 60 TEST_PREFIX hunk.
                     PROPERTIES ${slot})
