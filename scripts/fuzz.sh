#!/bin/sh
# Builds the fuzz targets with clang's libFuzzer (AddressSanitizer and UBSan
# on) and runs each for SECONDS (default 5) from its seed corpus in
# fuzz/corpus/TARGET, after replaying the inputs kept in
# fuzz/regressions/TARGET. An input that breaks a target is written there,
# to be kept (committed) as a regression case once the fault is mended.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-5}
[ $# -gt 0 ] && shift
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DQUAYSCOPE_FUZZ=ON -DQUAYSCOPE_SANITIZE=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if ! cmake --build "$build" -j "$(nproc)" >"$build/build.log" 2>&1; then
    grep -E 'error|Error' "$build/build.log" | head -40
    echo "fuzz: the fuzz targets did not build (all of it in $build/build.log)"
    exit 1
fi
targets=${*:-"marked_stream_fuzz keystroke_fuzz arguments_fuzz monitor_text_fuzz monitor_fuzz views_fuzz file_look_fuzz edge_receiver_fuzz"}
passed=0
failed=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for t in $targets; do
    [ -x "$build/fuzz/$t" ] || continue
    regressions=fuzz/regressions/$t
    mkdir -p "$regressions" "$scratch/$t"
    status=0
    if ls "$regressions"/* >/dev/null 2>&1; then
        "$build/fuzz/$t" "$regressions"/* >"$scratch/$t.log" 2>&1 || status=$?
    fi
    # New corpus entries go to a scratch folder: the seeds stay as committed.
    [ $status -eq 0 ] && { "$build/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$regressions/" "$scratch/$t" "fuzz/corpus/$t" >"$scratch/$t.log" 2>&1 || status=$?; }
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/$t.log" | grep -o '[0-9]*$' || echo 0)
    if [ $status -eq 0 ]; then
        passed=$((passed + 1))
        echo "fuzz $t: ok, $runs inputs in ${seconds}s"
    else
        failed=$((failed + 1))
        echo "fuzz $t: FAILED (the input is in $regressions/)"
        tail -40 "$scratch/$t.log"
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ $failed -eq 0 ]
