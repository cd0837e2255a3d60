# 64-bit Windows with Debian's MinGW-w64 cross compiler: long is 4 bytes,
# standard output and error are text streams ("\n" goes out as "\r\n").
# Programs and tests run under wine64.
#   cmake --preset windows   (or -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The posix thread model: GCC 12's win32 model has no std::thread.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked in, the C++ runtime and winpthread too, so the .exe files
# run without any DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian installs wine64 in wine's own folder, not on PATH. Each build gets a
# wine prefix of its own, so no state is shared with the user's ~/.wine, and
# wine's debugging chatter is kept off the streams the tests compare.
execute_process(COMMAND dpkg -L wine64 OUTPUT_VARIABLE wine64_files ERROR_QUIET)
string(REGEX MATCHALL "[^\n]*/wine64(\n|$)" wine64_candidates "${wine64_files}")
set(wine64_folders /usr/lib/wine)
foreach(candidate IN LISTS wine64_candidates)
  string(STRIP "${candidate}" candidate)
  get_filename_component(folder "${candidate}" DIRECTORY)
  list(APPEND wine64_folders "${folder}")
endforeach()
find_program(ZARNIC_WINE64 wine64 HINTS ${wine64_folders} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ${ZARNIC_WINE64})

set(ZARNIC_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build with the project")
