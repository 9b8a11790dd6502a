#!/bin/sh
# Installs what is missing, builds the Linux edition and runs it on the
# sample capture, so that the monitor can be seen working without a bus.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target quayscope >/dev/null
exec build/quayscope samples/harbour.cap
