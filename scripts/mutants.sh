#!/bin/bash
# Puts each fault of scripts/mutants.txt into a copy of this tree, builds
# it and runs the fast tests (all but the DOSBox ones): a fault that no
# test catches is shown as SURVIVED. Takes minutes; run it before a
# release, not in CI.
#
#   scripts/mutants.sh [PATTERN]
#
# PATTERN, an extended regular expression, picks the lines of the list
# that match it (path, texts or description). Exit status 0 when every
# fault was caught; 1 when one survived, could not be put in or did not
# build; 2 when the run itself could not be made.
set -u
cd "$(dirname "$0")/.."
source_tree=$(pwd)
list=scripts/mutants.txt
pattern=${1:-}
jobs=$(nproc)

die() {
    echo "mutants: $*" >&2
    exit 2
}

[ -f "$list" ] || die "no list at $list"
command -v perl >/dev/null || die "perl is needed to put the changes in"

work=$(mktemp -d "${TMPDIR:-/tmp}/quayscope-mutants.XXXXXX") || die "cannot make a temporary folder"
logs=$work/logs
mkdir "$logs"
keep_logs=0
cleanup() {
    rm -rf "$work/tree" "$work/pristine"
    if [ "$keep_logs" = 1 ]; then
        echo "logs: $logs"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 2' INT TERM

# The list's fields: `fields LINE` prints path, original, replacement and
# description, each followed by a NUL; fails on a line without four fields.
fields() {
    perl -e '
        my $line = $ARGV[0];
        my @f = ("");
        while ($line =~ /\G(?:\\(.)|([^\\|]+)|(\|))/gcs) {
            if (defined $1) { $f[-1] .= $1 eq "n" ? "\n" : $1 }
            elsif (defined $2) { $f[-1] .= $2 }
            else { push @f, "" }
        }
        exit 1 if (pos($line) // 0) != length $line;
        exit 1 if @f != 4 || $f[0] eq "" || $f[1] eq "";
        print join("\0", @f), "\0";
    ' -- "$1"
}

# `apply TREE LINE`: the change, made in TREE; a message on standard error
# and status 1 when it cannot be made.
apply() {
    fields "$2" | perl -0 -e '
        my $tree = shift;
        chomp(my @f = <STDIN>);
        my ($path, $from, $to) = @f;
        my $file = "$tree/$path";
        open(my $in, "<", $file) or die "$path: $!\n";
        local $/;
        my $text = <$in>;
        close $in;
        my ($count, $at) = (0, -1);
        for (my $i = index($text, $from); $i >= 0; $i = index($text, $from, $i + 1)) {
            $at = $i if $count++ == 0;
        }
        die "$path: the original text occurs $count times, not once\n" if $count != 1;
        substr($text, $at, length $from) = $to;
        open(my $out, ">", $file) or die "$path: $!\n";
        print $out $text;
        close $out or die "$path: $!\n";
    ' "$1"
}

# The tree as it is now, uncommitted changes included, without build
# folders; the tests' installed Node.js modules come along.
copy_tree() {
    mkdir -p "$1"
    git ls-files -z --cached --others --exclude-standard |
        tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -xf - -C "$1" || return 1
    for folder in tests/nodejs tests/signalk; do
        if [ -d $folder/node_modules ]; then cp -a $folder/node_modules "$1/$folder/"; fi
    done
}

build_and_test() {
    cmake --build "$work/tree/build" -j "$jobs" >"$1" 2>&1 || return 2
    ctest --test-dir "$work/tree/build" -LE "dosbox|package" -j "$jobs" --timeout 120 --stop-on-failure >>"$1" 2>&1 || return 1
    return 0
}

rows=()
while IFS= read -r line; do
    case "$line" in '' | '#'*) continue ;; esac
    if [ -z "$pattern" ] || printf '%s\n' "$line" | grep -Eq -- "$pattern"; then rows+=("$line"); fi
done <"$list"
[ "${#rows[@]}" -gt 0 ] || die "no line of $list matches '$pattern'"

# Every change is tried on a scratch copy of its file first, so that a
# stale line shows before the long part of the run.
killed=0 survived=0 not_applied=0 not_built=0
runnable=()
for line in "${rows[@]}"; do
    path=$(fields "$line" | tr '\0' '\n' | head -n 1)
    if [ -z "$path" ]; then
        echo "NOT APPLIED  not four fields: $line"
        not_applied=$((not_applied + 1))
        continue
    fi
    rm -rf "$work/check"
    mkdir -p "$work/check/$(dirname "$path")"
    if [ -f "$path" ] && cp "$path" "$work/check/$path" && apply "$work/check" "$line" 2>"$logs/apply"; then
        runnable+=("$line")
    else
        [ -f "$path" ] || echo "$path: no such file" >"$logs/apply"
        echo "NOT APPLIED  $(cat "$logs/apply")"
        not_applied=$((not_applied + 1))
    fi
done
rm -rf "$work/check" "$logs/apply"
[ "${#runnable[@]}" -gt 0 ] || { echo "mutants: $not_applied not applied"; exit 1; }

# The unchanged tree is built once and must pass; each fault then goes into
# a fresh copy of it at the same place, so that only what the change
# touches is built again.
echo "mutants: building and testing the unchanged tree"
copy_tree "$work/tree" || die "cannot copy the tree"
cmake -S "$work/tree" -B "$work/tree/build" -DBUILD_TESTING=ON -DQUAYSCOPE_ARM_TESTS=OFF >"$logs/unchanged-configure.log" 2>&1 ||
    { keep_logs=1; die "the unchanged tree does not configure (see $logs/unchanged-configure.log)"; }
build_and_test "$logs/unchanged.log" ||
    { keep_logs=1; die "the unchanged tree does not build or pass its tests (see $logs/unchanged.log)"; }
mv "$work/tree" "$work/pristine"

n=0
for line in "${runnable[@]}"; do
    n=$((n + 1))
    { IFS= read -r -d '' path; IFS= read -r -d '' _; IFS= read -r -d '' _; IFS= read -r -d '' what; } < <(fields "$line")
    log=$logs/$n.log
    rm -rf "$work/tree"
    cp -a "$work/pristine" "$work/tree"
    apply "$work/tree" "$line" 2>"$log"
    build_and_test "$log"
    case $? in
        0)
            echo "SURVIVED     $path: $what (log: $log)"
            survived=$((survived + 1))
            ;;
        1)
            echo "killed       $path: $what"
            killed=$((killed + 1))
            ;;
        *)
            echo "NOT BUILT    $path: $what (log: $log)"
            not_built=$((not_built + 1))
            ;;
    esac
done

echo "mutants: $killed killed, $survived survived, $not_applied not applied, $not_built not built"
if [ $((survived + not_applied + not_built)) -gt 0 ]; then
    keep_logs=1
    exit 1
fi
exit 0
