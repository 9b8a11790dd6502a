#!/bin/sh
# install_tree_test.sh BUILD_DIR: "cmake --install" into a fresh prefix puts
# each file where GNUInstallDirs and systemd look for it, and the unit it
# writes for each input names the program installed there and passes
# systemd's own check.
set -eu
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || { cat "$scratch/install.log"; exit 1; }
for file in bin/quayscope share/man/man1/quayscope.1 lib/systemd/system/quayscope-udp@.service \
    lib/systemd/system/quayscope-gpio-udp@.service share/quayscope/QUAYSCOP.COM; do
    [ -f "$prefix/$file" ] || fail "no $file under the prefix"
done
[ -x "$prefix/bin/quayscope" ] || fail "bin/quayscope is not executable"
"$prefix/bin/quayscope" --version >/dev/null || fail "the installed program: --version, status $?"
# Each unit, as an instance: its program and its device, and systemd's own
# check. Any word from systemd-analyze is a fault it found: it warns of an
# unknown key and still ends with status 0.
for instance in "quayscope-udp@ttyUSB0 /dev/%I" "quayscope-gpio-udp@GPIO4 gpio:%I"; do
    set -- $instance
    unit=$prefix/lib/systemd/system/${1%@*}@.service
    grep -q "^ExecStart=$prefix/bin/quayscope .* $2\$" "$unit" ||
        fail "$unit does not start $prefix/bin/quayscope on $2: $(grep ExecStart "$unit")"
    MANPATH=$prefix/share/man systemd-analyze verify "$prefix/lib/systemd/system/$1.service" >"$scratch/verify" 2>&1 ||
        fail "systemd-analyze verify $1: status $?"
    [ -s "$scratch/verify" ] && fail "systemd-analyze verify $1: $(cat "$scratch/verify")"
done
[ "$failures" -eq 0 ] && echo "installed where Debian and systemd look, the units verified"
[ "$failures" -eq 0 ]
