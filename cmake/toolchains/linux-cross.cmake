# Shared by the Linux cross toolchains: a Debian cross compiler for the triple
# in ZARNIC_CROSS_TRIPLE, its sysroot, static programs, and qemu-user to run
# them (tests and test discovery included) on this machine.
#
# Static linking makes the programs independent of the sysroot's shared
# libraries at run time; -L still points qemu at the sysroot in case anything
# asks for the dynamic loader.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ZARNIC_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZARNIC_CROSS_TRIPLE}-g++)

set(ZARNIC_CROSS_SYSROOT /usr/${ZARNIC_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${ZARNIC_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A target whose C library has the start file for it links as a static
# position-independent program, so its addresses still change from run to
# run; the others (s390x's sysroot has no rcrt1.o) link plainly static.
if(EXISTS ${ZARNIC_CROSS_SYSROOT}/lib/rcrt1.o)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-pie")
else()
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

find_program(ZARNIC_QEMU ${ZARNIC_QEMU_NAME} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZARNIC_QEMU} -L ${ZARNIC_CROSS_SYSROOT})

# No GoogleTest is installed for the target; build it from Debian's sources.
set(ZARNIC_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build with the project")
