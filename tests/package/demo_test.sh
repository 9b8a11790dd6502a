#!/bin/sh
# demo_test.sh SOURCE_DIR: scripts/demo.sh as a new user meets it. It
# builds with CMake and the compiler alone (node, npm and apt-get here are
# stand-ins that note a call and fail), explains what is shown, shows the
# decoded view and a few hex lines of the sample, not all 500, and ends
# with a line break, so that the prompt is on a line of its own.
set -eu
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
for tool in node npm apt-get sudo; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 1\n' "$tool" "$scratch" >"$scratch/bin/$tool"
    chmod +x "$scratch/bin/$tool"
done
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

status=0
PATH="$scratch/bin:$PATH" QUAYSCOPE_DEMO_BUILD="$scratch/build" "$source_dir/scripts/demo.sh" \
    </dev/null >"$scratch/out" 2>"$scratch/err" || status=$?
[ "$status" -eq 0 ] || fail "status $status: $(cat "$scratch/err")"
[ -e "$scratch/called" ] && fail "it called what a plain build does not need: $(cat "$scratch/called")"

# A plain configure leaves the tests and their tool chain out.
ctest --test-dir "$scratch/build" -N 2>/dev/null | grep -q "Total Tests: 0" ||
    fail "the demo's plain build has tests in it: $(ctest --test-dir "$scratch/build" -N | tail -1)"

grep -q "recording of the SeaTalk bus of a boat in harbour" "$scratch/out" || fail "it does not say what is shown"
# The sample's first datagram (heading 9C, the rudder in its fourth byte)
# and its depth 00 02 00 F2 00: 0x00F2 tenths of a foot is 24.2 ft.
grep -q "^9C A1 13 04  *heading 219°, rudder 4° starboard$" "$scratch/out" || fail "no decoded heading line"
grep -q "^00 02 00 F2 00  *depth 24.2 ft (7.38 m)$" "$scratch/out" || fail "no decoded depth line"
grep -q "^9C A1 13 04 $" "$scratch/out" || fail "no hex line"
grep -q "^Seatalk Collisions :     1$" "$scratch/out" || fail "no report"
lines=$(wc -l <"$scratch/out")
[ "$lines" -le 60 ] || fail "$lines lines: a screenful or two was asked for"
[ "$(tail -c 1 "$scratch/out" | od -An -c | tr -d ' ')" = '\n' ] || fail "the last line has no line break"
grep -q "$(printf '\r')" "$scratch/out" && fail "carriage returns in what the terminal shows"
[ "$failures" -eq 0 ] && echo "the demo builds, explains itself and ends on a line of its own"
[ "$failures" -eq 0 ]
