# 32-bit ARM with hardware floating point (Debian armhf, a Raspberry Pi
# with a 32-bit system), with Debian's cross compiler
# g++-arm-linux-gnueabihf. CTest runs the built programs under
# qemu-user-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(QUAYSCOPE_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static -L /usr/${QUAYSCOPE_TRIPLET})
