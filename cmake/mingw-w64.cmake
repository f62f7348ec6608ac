# Cross build for 64-bit Windows with mingw-w64 (the POSIX-threads variant of
# the compilers, whose C++ runtime is complete), tests run through wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUILM_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUILM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILM_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUILM_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs built here run under wine, on the build machine.
find_program(QUILM_WINE NAMES wine wine64)
if(QUILM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILM_WINE})
endif()
