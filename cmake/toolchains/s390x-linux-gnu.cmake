# 64-bit IBM Z Linux: big-endian, 8-byte long. Run under qemu-s390x.
#   cmake --preset s390x   (or -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux-gnu.cmake)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ZARNIC_CROSS_TRIPLE s390x-linux-gnu)
set(ZARNIC_QEMU_NAME qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
