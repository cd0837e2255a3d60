# 32-bit x86 Linux: long and pointers are 4 bytes. Run under qemu-i386.
#   cmake --preset i686   (or -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-linux-gnu.cmake)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZARNIC_CROSS_TRIPLE i686-linux-gnu)
set(ZARNIC_QEMU_NAME qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
