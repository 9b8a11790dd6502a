#!/bin/sh
# Installs what is missing, builds both editions and all tests, and runs
# them: once as built (with the ARM proof and the packages), once with
# AddressSanitizer and UBSan on the host code.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
jobs=$(nproc)

cmake -S . -B build -DBUILD_TESTING=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# The cross builds and the packages are not the host code: once is enough.
cmake -S . -B build-sanitize -DBUILD_TESTING=ON -DQUAYSCOPE_SANITIZE=ON -DQUAYSCOPE_ARM_TESTS=OFF
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE package

# Each parser of outside input fuzzed for a few seconds, its kept
# regression inputs replayed first.
scripts/fuzz.sh 5
