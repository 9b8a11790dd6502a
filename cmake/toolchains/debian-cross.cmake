# Shared by the toolchain files: Debian's cross compilers for the triplet,
# the target's libraries from /usr/TRIPLET and from the multiarch folders
# (apt-get install libncurses-dev:arm64 puts them in /usr/lib/TRIPLET).
set(CMAKE_C_COMPILER ${QUAYSCOPE_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUAYSCOPE_TRIPLET}-g++)
set(CMAKE_ASM_COMPILER ${QUAYSCOPE_TRIPLET}-gcc)
set(CMAKE_LIBRARY_ARCHITECTURE ${QUAYSCOPE_TRIPLET})
set(CMAKE_FIND_ROOT_PATH /usr/${QUAYSCOPE_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
