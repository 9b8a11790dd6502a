#!/bin/sh
# scripts/demo.sh: a first look at quayscope without a bus. Builds the
# program in build-demo/ (or $QUAYSCOPE_DEMO_BUILD), installing what a
# plain build needs first where it is missing (a C++ compiler, CMake,
# ncurses), then shows a recording of a harbour bus from samples/ decoded
# and as the plain hex lines.
set -eu
cd "$(dirname "$0")/.."
sample=samples/harbour.cap
shown=12

build=${QUAYSCOPE_DEMO_BUILD:-build-demo}

# What a plain build needs is all it needs: nothing of the tests' tool
# chain, nothing from the npm registry. install-deps.sh installs only what
# is missing, and says what.
if command -v dpkg-query >/dev/null 2>&1; then
    scripts/install-deps.sh build
fi
echo "Building quayscope in $build/ ..."
mkdir -p "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >"$build/demo.log" 2>&1 &&
    cmake --build "$build" -j "$(nproc)" --target quayscope >>"$build/demo.log" 2>&1 || {
    cat "$build/demo.log" >&2
    echo "demo: the build failed (above; kept in $build/demo.log)" >&2
    exit 1
}
QUAYSCOPE=$build/quayscope

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# No terminal of its own: the recording plays to its end without a key.
play() {
    setsid -w "$QUAYSCOPE" "$@" "$sample" </dev/null 2>&1 | tr -d '\r' >"$scratch/out"
}
total=$(setsid -w "$QUAYSCOPE" "$sample" </dev/null 2>/dev/null | tr -d '\r' | grep -c '^[0-9A-F][0-9A-F] ')

echo
echo "What follows is a recording of the SeaTalk bus of a boat in harbour ($sample: $total"
echo "datagrams of depth, wind, speed, heading, position and more), replayed by quayscope as if"
echo "it came from the serial port."
echo
echo "== Decoded: quayscope --decode $sample (the first $shown datagrams)"
play --decode
sed -n "3,$((shown + 2))p" "$scratch/out"
echo "   ... $((total - shown)) more"
echo
echo "== As the DOS edition shows it: quayscope $sample (the first $shown, then the report)"
play
sed -n "1,$((shown + 2))p" "$scratch/out"
echo "   ... $((total - shown)) more"
# The report, and a line break after it, which the saved output leaves out.
echo
sed -n '/^Seatalk Collisions/,$p' "$scratch/out"
echo
echo
echo "On a real bus: $QUAYSCOPE /dev/ttyUSB0 (any key stops it); --help for the other views."
