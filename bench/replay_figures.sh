#!/bin/sh
# bench/replay_figures.sh BUILD_DIR: whole-process figures of quayscope,
# timed by hyperfine and read back from its JSON export with jq.
#
# A generated 10 MB capture is replayed to /dev/null in every view, with and
# without --timestamps, beside `xxd -p` and `basenc --base16` of the same
# file, and its hex lines saved once, without and with times, are read back
# with --text. All commands take turns in ROUNDS rounds of hyperfine (a
# warm-up run first, RUNS runs of each), so that a change in the machine's
# load falls on all of them; each figure is the median of all its runs,
# shown as a ratio, not a time, beside the ratio of the processor times.
#
# Prints one table with the target beside each ratio. Exit status 0 even when
# a target is missed; 1 when a figure could not be measured.
set -eu
build=$1
ROUNDS=${QUAYSCOPE_BENCH_ROUNDS:-10}
RUNS=${QUAYSCOPE_BENCH_RUNS:-2}
WARMUP=1
CAPTURE_BYTES=10000000

quayscope=$build/quayscope
make_capture=$build/make_capture
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM

capture=$scratch/replay.cap
saved=$scratch/saved.txt
timed=$scratch/saved-with-times.txt
empty=$scratch/empty.cap
"$make_capture" --seed 3 --bytes "$CAPTURE_BYTES" --output "$capture" >/dev/null
: >"$empty"
# No terminal in the benchmark's own session (setsid): the replays run as a
# service runs them, with no keyboard to look at.
setsid -w "$quayscope" "$capture" >"$saved" </dev/null 2>/dev/null
datagrams=$(grep -c '^[0-9A-F][0-9A-F] ' "$saved" || true)
setsid -w "$quayscope" --timestamps "$capture" >"$timed" </dev/null 2>/dev/null

echo "quayscope_bench: hyperfine, $ROUNDS rounds of $RUNS runs (after $WARMUP warm-up runs) of each command" >&2
round=1
while [ "$round" -le "$ROUNDS" ]; do
    echo "quayscope_bench: round $round of $ROUNDS" >&2
    # -N: no shell between hyperfine and the program, so that a figure is
    # the program's own.
    setsid -w hyperfine -N --style none --output null --warmup "$WARMUP" --runs "$RUNS" \
        --export-json "$scratch/round$round.json" \
        --command-name="xxd" "xxd -p $capture" \
        --command-name="basenc" "basenc --base16 $capture" \
        --command-name="hex" "$quayscope $capture" \
        --command-name="hex --timestamps" "$quayscope --timestamps $capture" \
        --command-name="--stalk" "$quayscope --stalk $capture" \
        --command-name="--stalk --timestamps" "$quayscope --stalk --timestamps $capture" \
        --command-name="--decode" "$quayscope --decode $capture" \
        --command-name="--decode --timestamps" "$quayscope --decode --timestamps $capture" \
        --command-name="--json" "$quayscope --json $capture" \
        --command-name="--json --timestamps" "$quayscope --json --timestamps $capture" \
        --command-name="--nmea" "$quayscope --nmea $capture" \
        --command-name="--nmea --timestamps" "$quayscope --nmea --timestamps $capture" \
        --command-name="--text --stalk" "$quayscope --text $saved --stalk" \
        --command-name="--text timed --stalk" "$quayscope --text $timed --stalk" \
        --command-name="start-up" "$quayscope $empty" \
        --command-name="xxd start-up" "xxd -p $empty" </dev/null >/dev/null 2>"$scratch/hyperfine.log" || {
        cat "$scratch/hyperfine.log" >&2
        echo "quayscope_bench: hyperfine failed" >&2
        exit 1
    }
    round=$((round + 1))
done

# One object: command name -> median of its runs over all rounds (wall
# time), and the mean processor time (user + system) of its rounds.
medians=$scratch/medians.json
jq -s '[.[].results[]] | group_by(.command)
       | map({key: .[0].command,
              value: {wall: (map(.times) | add | sort | .[(length / 2 | floor)]),
                      cpu: (map(.user + .system) | add / length)}})
       | from_entries' "$scratch"/round*.json >"$medians"

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
[ -n "$cpu" ] || cpu=$(uname -m)
echo "Replay of a generated 10 MB capture ($datagrams datagrams) to /dev/null"
echo "machine: $cpu, $(nproc) cores; $ROUNDS x $RUNS runs of each command, medians"
echo "ratio: of the elapsed times, which the targets are for; processor: of the"
echo "user + system times (the views work beside the monitor's loop on a second"
echo "processor, so that a view's elapsed time can be below its processor time)"
echo

# Each row: figure, the numerator and denominator commands, the target as a
# jq comparison of the ratio r ("" for a figure shown without one).
rows() {
    cat <<'EOF'
hex view / xxd -p|hex|xxd|r <= 1.0|<= 1.0
hex view / basenc --base16|hex|basenc||
hex view --timestamps / hex view|hex --timestamps|hex|r <= 1.5|<= 1.5
--stalk / hex view|--stalk|hex|r <= 1.5|<= 1.5
--stalk --timestamps / hex view|--stalk --timestamps|hex|r <= 1.5|<= 1.5
--decode / hex view|--decode|hex|r <= 1.5|<= 1.5
--decode --timestamps / hex view|--decode --timestamps|hex|r <= 1.5|<= 1.5
--json / hex view|--json|hex|r <= 1.5|<= 1.5
--json --timestamps / hex view|--json --timestamps|hex|r <= 1.5|<= 1.5
--nmea / hex view|--nmea|hex|r <= 1.5|<= 1.5
--nmea --timestamps / hex view|--nmea --timestamps|hex|r <= 1.5|<= 1.5
--text saved.txt --stalk / --stalk replay|--text --stalk|--stalk|r < 1.0|< 1.0
  the same lines saved with their times|--text timed --stalk|--stalk|r < 1.0|< 1.0
start-up, empty capture / xxd -p of an empty file|start-up|xxd start-up||
EOF
}

printf '%-52s %7s  %-7s %-7s %s\n' "figure" "ratio" "target" "" "processor"
failed=0
rows | while IFS='|' read -r figure top bottom test target; do
    line=$(jq -r --arg top "$top" --arg bottom "$bottom" --arg test "${test:-true}" '
        if .[$top] == null or .[$bottom] == null or .[$bottom].wall == 0 or .[$bottom].cpu == 0 then "not measured"
        else (.[$top].wall / .[$bottom].wall) as $r
             | (.[$top].cpu / .[$bottom].cpu) as $c
             | ($r * 100 | round / 100 | tostring) + " "
               + ($c * 100 | round / 100 | tostring) + " "
               + (if $test == "true" then "-"
                  elif ($test | test("<=")) then (if $r <= ($test | ltrimstr("r <= ") | tonumber) then "met" else "MISSED" end)
                  else (if $r < ($test | ltrimstr("r < ") | tonumber) then "met" else "MISSED" end) end)
        end' "$medians")
    ratio=${line%% *}
    rest=${line#* }
    processor=${rest%% *}
    verdict=${rest#* }
    [ "$verdict" = "-" ] && verdict=""
    [ "$line" = "not measured" ] && { ratio="-"; processor="-"; verdict="FAILED"; }
    printf '%-52s %7s  %-7s %-7s %s\n' "$figure" "$ratio" "$target" "$verdict" "$processor"
done
jq -e 'length == 16' "$medians" >/dev/null || failed=1
exit $failed
