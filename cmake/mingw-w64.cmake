# Cross-building jx.exe for 64-bit Windows on Debian with mingw-w64:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The posix-threads variant of the compiler is the one whose libstdc++ has std::thread and
# std::mutex (GoogleTest wants them). Everything is linked statically, so the .exe needs nothing
# but the system's own DLLs. Tests run through wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)
set(CMAKE_AR ${mingw_triple}-gcc-ar-posix CACHE FILEPATH "archiver")
set(CMAKE_RANLIB ${mingw_triple}-gcc-ranlib-posix CACHE FILEPATH "ranlib")

# Libraries and headers come only from the mingw sysroot and from JX_MINGW_PREFIX (where
# scripts/build-gtest-mingw.sh puts GoogleTest), never from the build machine's own /usr, whose
# libgtest.a is a Linux library; programs come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
if(JX_MINGW_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${JX_MINGW_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH ${JX_MINGW_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest and gtest_discover_tests run the test programs through wine. The caller provides a
# private WINEPREFIX with its wineserver already running (see scripts/ci-windows.sh).
find_program(JX_WINE wine)
if(JX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${JX_WINE})
endif()
