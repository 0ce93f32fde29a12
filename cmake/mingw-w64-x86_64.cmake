# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix thread
# model, so std::thread and std::mutex work) and running the results under Wine.
#
#   cmake -B build/win --toolchain cmake/mingw-w64-x86_64.cmake
#
# Every executable links libgcc, libstdc++ and winpthread statically: it needs
# no DLL beyond the system's own (KERNEL32.dll, msvcrt.dll) and runs alone,
# copied anywhere.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

# Headers, libraries and packages come from the MinGW tree only, never from
# the build machine's /usr/include or /usr/lib; programs (Wine among them)
# come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and test discovery run the .exe files under Wine (Debian's wine64
# package puts the loader in /usr/lib/wine). A cache entry given on the
# command line or by a preset wins.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(CARSHUFL_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(CARSHUFL_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CARSHUFL_WINE} CACHE FILEPATH "Runs the built Windows programs")
  endif()
endif()
