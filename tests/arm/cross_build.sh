#!/bin/sh
# cross_build.sh TOOLCHAIN_FILE SOURCE_DIR TREE: configures and builds
# quayscope and the portable parts' unit tests with a cross compiler, in
# TREE (kept, so that a second run builds only what changed).
set -eu
toolchain=$1
source_dir=$2
tree=$3
mkdir -p "$tree"
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
cmake -S "$source_dir" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DBUILD_TESTING=ON >"$tree/configure.log" 2>&1 ||
    { cat "$tree/configure.log"; exit 1; }
cmake --build "$tree" -j "$jobs"
