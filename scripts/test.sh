#!/bin/sh
# Installs what is missing, builds both editions and all tests, and runs
# them: once as built, once with AddressSanitizer and UBSan on the host code.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -DQUAYSCOPE_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# Each parser of outside input fuzzed for a few seconds, its kept
# regression inputs replayed first.
scripts/fuzz.sh 5
