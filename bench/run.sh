#!/bin/sh
# bench/run.sh [BUILD_DIR]: installs what is missing, builds both editions,
# the capture generator, the emulated PC and the benchmark in an optimised
# tree (build-bench by default), and prints the table of figures.
# Exit status 0 even when a figure misses its target; 1 when a figure could
# not be measured or the editions' outputs differ.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}

"$root/scripts/install-deps.sh"
# xxd is the yardstick of the replay figure, needed by nothing else.
if ! command -v xxd >/dev/null 2>&1; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    echo "Installing: xxd" >&2
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq xxd
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target quayscope_bench gpio_bench >&2
"$build/gpio_bench" || echo "bench: the GPIO input's figures could not all be measured" >&2
exec "$build/quayscope_bench"
