# The hardening that Debian gives what it ships, in every build and without
# a dpkg tool: what dpkg-buildflags gives on Debian 12 with every hardening
# feature (the stack protector, checked C library calls, format checks,
# relocations made read-only and bound at start-up), and beyond it a
# position-independent executable, probes of large stack frames, and
# control-flow protection, each where the compiler takes it (x86's
# -fcf-protection, arm64's -mbranch-protection). tests/check_hardening.sh
# compares the build's commands with dpkg-buildflags where it is installed.
#
# Included from the root CMakeLists.txt before any target; the sanitizer
# build has no checked C library calls, which its own interceptors replace.
# A flag that the build's own flags carry already (dpkg-buildflags' under
# debian/rules, through CXXFLAGS, CPPFLAGS and LDFLAGS) is not added again.

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# given(FLAG FLAGS OUT): whether FLAG (a regular expression) stands as a
# word of FLAGS.
function(given flag flags out)
  if(" ${flags} " MATCHES " ${flag} ")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

foreach(flag -fstack-protector-strong -Wformat -Werror=format-security)
  given(${flag} "${CMAKE_CXX_FLAGS}" already)
  if(NOT already)
    add_compile_options(${flag})
  endif()
endforeach()
# Taken without a word: clang only warns of a flag for another processor.
set(CMAKE_REQUIRED_FLAGS -Werror)
foreach(flag -fstack-clash-protection -fcf-protection
             -mbranch-protection=standard)
  string(MAKE_C_IDENTIFIER "PELMORA_CXX_TAKES${flag}" takes)
  check_cxx_compiler_flag(${flag} ${takes})
  given(${flag} "${CMAKE_CXX_FLAGS}" already)
  if(${takes} AND NOT already)
    add_compile_options(${flag})
  endif()
endforeach()
unset(CMAKE_REQUIRED_FLAGS)
foreach(flag -Wl,-z,relro -Wl,-z,now)
  given(${flag} "${CMAKE_EXE_LINKER_FLAGS}" already)
  if(NOT already)
    add_link_options(${flag})
  endif()
endforeach()

# The C library checks its calls only where the optimiser has worked out
# the sizes: in the optimising configurations, and in one of type None
# (Debian's, which passes its own -O) when its flags optimise.
given("-D_FORTIFY_SOURCE=[0-9]" "${CMAKE_CXX_FLAGS}" fortified)
if(NOT PELMORA_SANITIZE AND NOT fortified)
  string(REGEX MATCHALL "(^| )-O[^ ]*" levels " ${CMAKE_CXX_FLAGS}")
  list(POP_BACK levels level)
  if(level MATCHES "-O0$" OR NOT level)
    set(flags_optimise 0)
  else()
    set(flags_optimise 1)
  endif()
  add_compile_definitions(
    $<$<OR:$<CONFIG:Release,RelWithDebInfo,MinSizeRel>,$<AND:$<CONFIG:None>,${flags_optimise}>>:_FORTIFY_SOURCE=2>)
endif()
