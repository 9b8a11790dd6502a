#!/bin/sh
# bench/run.sh [BUILD_DIR]: installs what is missing, builds both editions,
# the capture generator, the emulated PC and the benchmark in an optimised
# tree (build-bench by default), and prints the figures: first what only a
# program of our own can measure (instructions per pass in the emulated PC,
# size, peak memory, idle CPU, the editions' outputs compared), then the
# replay times by hyperfine, as ratios.
# Exit status 0 even when a figure misses its target; 1 when a figure could
# not be measured or the editions' outputs differ.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}

"$root/scripts/install-deps.sh" test
# hyperfine times the replays; xxd is their yardstick (basenc is coreutils).
missing=""
command -v hyperfine >/dev/null 2>&1 || missing="$missing hyperfine"
command -v xxd >/dev/null 2>&1 || missing="$missing xxd"
if [ -n "$missing" ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    echo "Installing:$missing" >&2
    $SUDO apt-get update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target quayscope_bench gpio_bench >&2
"$build/gpio_bench" || echo "bench: the GPIO input's figures could not all be measured" >&2
status=0
"$build/quayscope_bench" || status=1
echo
"$root/bench/replay_figures.sh" "$build" || status=1
exit $status
