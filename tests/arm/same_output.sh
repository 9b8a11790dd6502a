#!/bin/sh
# same_output.sh HOST_QUAYSCOPE MAKE_CAPTURE UDP_SINK SAMPLE_CAPTURE EMULATOR... CROSS_QUAYSCOPE
#
# The cross-built quayscope, run under the emulator, against the build
# machine's: every view of the shipped sample, of generated captures and of
# saved output, and what it says of wrong arguments and files, must give the
# same standard output, standard error and exit status, byte for byte. The read times of --timestamps differ from run to
# run and are compared as times: each run's first one lies within minutes of
# now, which a time kept in 32 bits of microseconds (or a 32-bit time_t
# read wrong) would not.
set -eu
host=$1
make_capture=$2
udp_sink=$3
sample=$4
shift 4
# qemu-user as Debian 12 has it (7.2) cannot start a guest program's threads
# on this machine's kernel: the guest crashes or hangs in pthread_create.
# Kept to one processor, the cross-built quayscope finds no second one and
# views a long replay on its one thread, as on a single-core board.
one_processor=$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')
set -- taskset -c "$one_processor" "$@"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The captures: the sample; every kind the decoder knows, with collisions;
# long traffic; and a damaged marking, which is reported on standard error.
cp "$sample" "$scratch/harbour.cap"
"$make_capture" --seed 7 --every-kind --datagrams 400 --collision-every 13 --output "$scratch/every_kind.cap"
"$make_capture" --seed 31 --bytes 200000 --output "$scratch/long.cap"
printf '\377\000\204\001\002\377\101\003\377\000\020\001\000\132' >"$scratch/damaged.cap"
# Saved output of both forms, read back with --text.
setsid -w "$host" "$scratch/harbour.cap" </dev/null >"$scratch/harbour.txt" 2>/dev/null
setsid -w "$host" "$scratch/every_kind.cap" </dev/null >"$scratch/every_kind.txt" 2>/dev/null

# Without a terminal, so that the key is never asked for.
run() {
    out=$1
    shift
    status=0
    setsid -w "$@" </dev/null >"$out.out" 2>"$out.err" || status=$?
    echo "$status" >"$out.status"
}

# Read times to a mark; the first one left in $first_time.
strip_times() {
    sed -E -e 's/\(([0-9]+)\.[0-9]{6}\) /(TIME) /g' \
        -e 's/\\c:[0-9]+\*[0-9A-F]{2}\\/\\c:TIME*hh\\/g' \
        -e 's/"time":[0-9]+(\.[0-9]+)?/"time":TIME/g' "$1"
}

first_seconds() {
    grep -m1 -oE '\([0-9]+\.[0-9]{6}\)|\\c:[0-9]+\*|"time":[0-9]+' "$1" | tr -cd '0-9.' | cut -c1-10
}

failures=0
cases=0
compare() {
    name=$1
    for stream in out err status; do
        strip_times "$scratch/host.$stream" >"$scratch/host.$stream.cmp"
        strip_times "$scratch/cross.$stream" >"$scratch/cross.$stream.cmp"
        if ! cmp -s "$scratch/host.$stream.cmp" "$scratch/cross.$stream.cmp"; then
            echo "DIFFERS: $name, standard $stream (host, then cross-built):"
            diff "$scratch/host.$stream.cmp" "$scratch/cross.$stream.cmp" | head -10
            failures=$((failures + 1))
            return
        fi
    done
    if grep -qE '\(TIME\)|c:TIME|"time":TIME' "$scratch/host.out.cmp" "$scratch/host.err.cmp"; then
        now=$(date +%s)
        for side in host cross; do
            t=$(first_seconds "$scratch/$side.out")
            [ -n "$t" ] || t=$(first_seconds "$scratch/$side.err")
            if [ -z "$t" ] || [ $((now - t)) -gt 600 ] || [ $((t - now)) -gt 600 ]; then
                echo "WRONG TIME: $name, $side: a read time of '$t' s, while now is $now s"
                failures=$((failures + 1))
            fi
        done
    fi
}

for capture in harbour every_kind long damaged; do
    for view in "" --stalk --decode --json --nmea; do
        for times in "" --timestamps; do
            name="$capture ${view:-(hex)} $times"
            cases=$((cases + 1))
            # An empty word is no argument.
            run "$scratch/host" "$host" $view $times "$scratch/$capture.cap"
            run "$scratch/cross" "$@" $view $times "$scratch/$capture.cap"
            compare "$name"
        done
    done
done
for saved in harbour.txt every_kind.txt; do
    for view in "" --stalk --decode --json --nmea; do
        name="--text $saved ${view:-(hex)}"
        cases=$((cases + 1))
        run "$scratch/host" "$host" $view --text "$scratch/$saved"
        run "$scratch/cross" "$@" $view --text "$scratch/$saved"
        compare "$name"
    done
done

# The lines sent over UDP, as the service sends them, to a listener here.
# Replayed at 5 times the bus's rate (1.6 s for the sample), so that the
# listener keeps up and none is lost on the way, as on a live bus.
udp_run() {
    out=$1
    shift
    rm -f "$scratch/port"
    "$udp_sink" "$scratch/port" "$out.udp" &
    sink=$!
    tries=0
    while ! [ -s "$scratch/port" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 200 ] || { echo "udp_sink did not start"; exit 1; }
        sleep 0.05
    done
    target=127.0.0.1:$(cat "$scratch/port")
    "$@" --pace=5 --udp "$target" "$scratch/harbour.cap"
    wait "$sink"
}
for view in "" --stalk --nmea; do
    cases=$((cases + 1))
    udp_run "$scratch/host" run "$scratch/host" "$host" $view
    udp_run "$scratch/cross" run "$scratch/cross" "$@" $view
    if [ "$(wc -l <"$scratch/host.udp")" -lt 100 ]; then
        echo "TOO FEW: --udp ${view:-(hex)}: $(wc -l <"$scratch/host.udp") datagrams from this machine's program"
        failures=$((failures + 1))
    elif ! cmp -s "$scratch/host.udp" "$scratch/cross.udp"; then
        echo "DIFFERS: --udp ${view:-(hex)}, the datagrams (host, then cross-built):"
        diff "$scratch/host.udp" "$scratch/cross.udp" | head -10
        failures=$((failures + 1))
    fi
done

# What it says about itself and about what it is given: help, version, a
# usage error, a device that is not there, a file that is not a capture.
printf 'Quayscope Rev. 1.01\r\n\r\n9C A1 13 04 \r\n' >"$scratch/saved.txt"
for args in "--help" "--version" "--bogus" "--udp nowhere: $scratch/harbour.cap" "$scratch/missing.cap" \
    "$scratch/saved.txt" "--text $scratch/harbour.cap"; do
    cases=$((cases + 1))
    run "$scratch/host" "$host" $args
    run "$scratch/cross" "$@" $args
    compare "quayscope $args"
done

echo "$((cases - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
