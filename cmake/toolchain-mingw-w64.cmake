# Cross build of a 64-bit Windows strandel.exe on Linux with mingw-w64
# (Debian: g++-mingw-w64-x86-64-posix), tested under wine:
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake
#   cmake --build build-win -j2 && ctest --test-dir build-win -j2 --output-on-failure
#
# The program is linked statically against the compiler's runtime, so it needs
# nothing but the system's own KERNEL32 and msvcrt at run time.  ctest runs
# every .exe through wine.  GoogleTest is built from its sources (Debian:
# googletest, in /usr/src/googletest), since no Windows build of it is
# installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(STRANDEL_MINGW_PREFIX x86_64-w64-mingw32)
# The posix threads model: the one whose libstdc++ has std::thread and the
# rest of the standard library complete (the win32 model lacks parts of it).
find_program(CMAKE_CXX_COMPILER NAMES ${STRANDEL_MINGW_PREFIX}-g++-posix ${STRANDEL_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${STRANDEL_MINGW_PREFIX}-gcc-posix ${STRANDEL_MINGW_PREFIX}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${STRANDEL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${STRANDEL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: libgcc, libstdc++ and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest (and test discovery) run the Windows programs through wine.
find_program(STRANDEL_WINE NAMES wine wine64)
if(STRANDEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${STRANDEL_WINE})
endif()

# GoogleTest from its sources, unless the caller names another folder.
if(NOT DEFINED STRANDEL_GTEST_SOURCES AND EXISTS /usr/src/googletest/CMakeLists.txt)
  set(STRANDEL_GTEST_SOURCES /usr/src/googletest CACHE PATH "GoogleTest sources built with the tests")
endif()
