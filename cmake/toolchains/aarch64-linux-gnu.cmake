# 64-bit ARM (Debian arm64, a Raspberry Pi with a 64-bit system), with
# Debian's cross compiler g++-aarch64-linux-gnu. CTest runs the built
# programs under qemu-user-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUAYSCOPE_TRIPLET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L /usr/${QUAYSCOPE_TRIPLET})
