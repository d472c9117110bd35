# The Amiga build's arithmetic, proven on this machine. The command's
# measure.cpp (its speed) and format.cpp (printf, with the Amiga side's
# %f in integers) are built for m68k with the Amiga build's flags, beside
# platform/amiga/soft_float.cpp, and
# - soft_float_figures runs them over tests/m68k/driver.cpp's fake of the
#   platform under qemu-user and holds every line against what the host
#   works out (tests/m68k/reference.cpp), byte for byte;
# - soft_float_objects links them with what they take from libgcc and
#   finds no FPU instruction there, and nothing wanted of a C library.
# - amiga_side runs platform/amiga/'s dos.cpp, exec.cpp and run.cpp,
#   built with PELMORA_AMIGA_LIBRARY_FAKE, over tests/m68k/amiga_side.cpp's
#   stand-in for exec.library and dos.library under qemu-user: the probe
#   of ExamineFH, standard output and its status, ports and requests.
# Each skips (77) when the m68k cross compiler or qemu-m68k-static is
# missing. Not in a cross build, whose host is another machine's.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
set(m68k_tests soft_float_figures soft_float_objects amiga_side)
find_program(PELMORA_M68K_CXX m68k-linux-gnu-g++)
find_program(PELMORA_QEMU_M68K qemu-m68k-static)
if(NOT PELMORA_M68K_CXX)
  foreach(test ${m68k_tests})
    add_test(NAME ${test}
             COMMAND bash -c [[. "$1"; need m68k-linux-gnu-g++ g++-m68k-linux-gnu; fail "installed since CMake looked: configure again"]]
                     ${test} ${CMAKE_CURRENT_SOURCE_DIR}/lib.sh)
  endforeach()
  set_tests_properties(${m68k_tests} PROPERTIES SKIP_RETURN_CODE 77 ${slot})
  return()
endif()

set(m68k_source ${CMAKE_CURRENT_SOURCE_DIR}/m68k)
set(m68k_out ${CMAKE_CURRENT_BINARY_DIR}/m68k)
# The Amiga build's flags, for the 68020 and later with or without an FPU,
# and the project's warnings as errors.
set(m68k_flags
    -std=c++17 -DPELMORA_AMIGA -m68020-60 -Os -fomit-frame-pointer
    -msoft-float -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-pie
    -fno-stack-protector -fno-asynchronous-unwind-tables -ffp-contract=off
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    -Werror -I${PROJECT_SOURCE_DIR}/platform -I${PROJECT_SOURCE_DIR}/src)

# m68k_object(NAME SOURCE FLAGS...): ${m68k_out}/NAME.o from SOURCE.
function(m68k_object name source)
  set(object ${m68k_out}/${name}.o)
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${m68k_out}
    COMMAND ${PELMORA_M68K_CXX} ${m68k_flags} ${ARGN} -MD -MF
            ${m68k_out}/${name}.d -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${m68k_out}/${name}.d
    COMMENT "Building ${name}.o for m68k"
    VERBATIM)
endfunction()
# What the Amiga program holds: freestanding, with their stack frames
# beside them (NAME.su).
set(amiga_objects)
foreach(source src/measure.cpp platform/format.cpp
        platform/amiga/soft_float.cpp)
  get_filename_component(name ${source} NAME_WE)
  m68k_object(${name} ${PROJECT_SOURCE_DIR}/${source} -ffreestanding
              -fstack-usage)
  list(APPEND amiga_objects ${m68k_out}/${name}.o)
endforeach()
# The fake platform, in an m68k Linux process.
m68k_object(driver ${m68k_source}/driver.cpp)

set(figures ${m68k_out}/figures)
add_custom_command(
  OUTPUT ${figures}
  COMMAND ${PELMORA_M68K_CXX} -static -m68020-60 -msoft-float -o ${figures}
          ${m68k_out}/driver.o ${amiga_objects}
  DEPENDS ${m68k_out}/driver.o ${amiga_objects}
  COMMENT "Linking the m68k figures"
  VERBATIM)
add_custom_target(m68k_figures ALL DEPENDS ${figures})
add_executable(m68k_reference ${m68k_source}/reference.cpp)

# The Amiga side's own code, each library call through the stand-in's
# call<Offset>, with format.o for printf.
set(side_objects ${m68k_out}/format.o)
foreach(name dos exec run)
  m68k_object(side_${name} ${PROJECT_SOURCE_DIR}/platform/amiga/${name}.cpp
              -ffreestanding -DPELMORA_AMIGA_LIBRARY_FAKE)
  list(APPEND side_objects ${m68k_out}/side_${name}.o)
endforeach()
m68k_object(amiga_side ${m68k_source}/amiga_side.cpp
            -DPELMORA_AMIGA_LIBRARY_FAKE -I${PROJECT_SOURCE_DIR}/platform/amiga)
set(side ${m68k_out}/amiga_side)
add_custom_command(
  OUTPUT ${side}
  COMMAND ${PELMORA_M68K_CXX} -static -m68020-60 -msoft-float -o ${side}
          ${m68k_out}/amiga_side.o ${side_objects}
  DEPENDS ${m68k_out}/amiga_side.o ${side_objects}
  COMMENT "Linking the m68k test of the Amiga side"
  VERBATIM)
add_custom_target(m68k_amiga_side ALL DEPENDS ${side})

if(PELMORA_QEMU_M68K)
  set(qemu ${PELMORA_QEMU_M68K})
else()
  set(qemu qemu-m68k-static)  # for the skip's message
endif()
add_test(NAME soft_float_figures
         COMMAND bash ${m68k_source}/compare.sh ${qemu} ${figures}
                 $<TARGET_FILE:m68k_reference>)
add_test(NAME amiga_side
         COMMAND bash ${m68k_source}/amiga_side.sh ${qemu} ${side})
string(REGEX REPLACE "g\\+\\+$" "" m68k_prefix ${PELMORA_M68K_CXX})
add_test(NAME soft_float_objects
         COMMAND bash ${m68k_source}/check_objects.sh ${amiga_objects})
set_tests_properties(${m68k_tests} PROPERTIES SKIP_RETURN_CODE 77 ${slot})
set_property(TEST soft_float_objects PROPERTY ENVIRONMENT
             "M68K_PREFIX=${m68k_prefix}")
