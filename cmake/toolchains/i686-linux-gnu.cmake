# 32-bit x86 Linux: long and pointers are 4 bytes. Run under qemu-i386.
#   cmake --preset i686   (or -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-linux-gnu.cmake)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZARNIC_CROSS_TRIPLE i686-linux-gnu)
set(ZARNIC_QEMU_NAME qemu-i386)

# Real arithmetic in SSE2 registers. The x87 unit computes in 64-bit
# extended precision and rounds a second time when the value is stored, so a
# difference of two widened floats can land on a midpoint and round the other
# way, which changes the report's digits. SSE2 rounds each operation once, as
# every other host does.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
