#!/bin/sh
# deb_install_test.sh SOURCE_DIR BUILT_QUAYSCOPE: builds the amd64 package
# (lintian must find no error), installs it with dpkg on this machine, and
# holds the installed program, its manual page and its service unit to
# what a user meets; then purges it and checks that none of its files, nor
# dpkg's record of it, is left. Needs root: skipped (77) without.
set -eu
source_dir=$1
built=$2
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: installing a package needs root"
    exit 77
fi
if dpkg-query -W -f='${Status}' quayscope 2>/dev/null | grep -q installed; then
    echo "skipped: a quayscope package is installed on this machine already; this test would remove it"
    exit 77
fi
scratch=$(mktemp -d)
trap 'dpkg --purge quayscope >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

QUAYSCOPE_PACKAGE_DIR=$scratch "$source_dir/scripts/package.sh" amd64
deb=$(ls "$scratch"/quayscope_*_amd64.deb)
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/\?$' >"$scratch/contents"

# dpkg does not wait for another dpkg or apt on the machine: try again
# while its lock is held, for a minute at most.
dpkg_waiting() {
    tries=0
    until dpkg "$@" >"$scratch/dpkg.log" 2>&1; do
        tries=$((tries + 1))
        if ! grep -q "lock" "$scratch/dpkg.log" || [ "$tries" -ge 30 ]; then
            cat "$scratch/dpkg.log"
            return 1
        fi
        sleep 2
    done
    cat "$scratch/dpkg.log"
}

dpkg_waiting -i "$deb"
# What a user types, from PATH.
command -v quayscope | grep -qx /usr/bin/quayscope || fail "quayscope is not /usr/bin/quayscope on PATH"
quayscope --version | grep -q "1\.01" || fail "quayscope --version does not name 1.01"
# The installed program shows the sample as the build tree's does.
setsid -w quayscope "$source_dir/samples/harbour.cap" </dev/null >"$scratch/installed.txt" 2>&1 || fail "the sample: status $?"
setsid -w "$built" "$source_dir/samples/harbour.cap" </dev/null >"$scratch/built.txt" 2>&1 || true
cmp -s "$scratch/installed.txt" "$scratch/built.txt" || fail "the installed program shows the sample otherwise"
printf 'Quayscope Rev. 1.01\r\n' >"$scratch/banner"
head -c 21 "$scratch/installed.txt" | cmp -s - "$scratch/banner" || fail "the banner is not the first line"
# The manual page, as man finds it.
MANWIDTH=80 man -P cat quayscope >"$scratch/man.txt" 2>"$scratch/man.err" || fail "man quayscope: status $?"
grep -q "SeaTalk" "$scratch/man.txt" || fail "man quayscope does not show the page"
# The service units: systemd's own check of an instance, with the program
# and the manual page it names now installed.
# Any word from it is a fault: an unknown key is only warned of.
for unit in quayscope-udp@ttyUSB0 quayscope-gpio-udp@GPIO4; do
    systemd-analyze verify "/lib/systemd/system/$unit.service" >"$scratch/verify" 2>&1 ||
        fail "systemd-analyze verify $unit: status $?"
    [ -s "$scratch/verify" ] && fail "systemd-analyze verify $unit: $(cat "$scratch/verify")"
done

dpkg_waiting --purge quayscope
dpkg-query -W quayscope >/dev/null 2>&1 && fail "dpkg still knows the package"
ls /var/lib/dpkg/info/quayscope.* >/dev/null 2>&1 && fail "dpkg's files of the package are left"
# Every file and the folders of its own (not /usr/bin) are gone.
while read -r path; do
    if [ -e "$path" ] && ! [ -d "$path" ]; then fail "left behind: $path"; fi
    case $path in */quayscope) [ -d "$path" ] && fail "left behind: $path/" ;; esac
done <"$scratch/contents"
[ "$failures" -eq 0 ] && echo "the package installs, works and goes without a trace"
[ "$failures" -eq 0 ]
