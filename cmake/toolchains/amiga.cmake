# The Amiga family's 68k load file, built with Debian's m68k cross
# compiler. Nothing of m68k-linux is linked: the program is freestanding,
# and its ELF is turned into a HUNK load file by the project's writer.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR m68k)
set(CMAKE_C_COMPILER m68k-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER m68k-linux-gnu-g++)
# The compilers can't link a program on their own here.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
