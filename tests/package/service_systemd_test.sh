#!/bin/sh
# service_systemd_test.sh SOURCE_DIR BUILT_QUAYSCOPE UDP_SINK: the amd64
# package installed in a Debian system of its own (debootstrap), booted
# with systemd as its PID 1 (systemd-nspawn), and quayscope-udp@ttyUSB0
# started there as the README says, with the UDP target changed by a
# drop-in as the unit's comment says. Its device is a FIFO standing in
# for the port, fed the sample: the sentences must reach a listener on
# this machine's loopback as the built program sends them, the journal
# must hold the banner and the report, and the unit must end in success,
# both when the capture ends and when systemctl stops it. The unit's
# sandbox (a dynamic user with the dialout group, a read-only system) is
# what it runs in. Needs root: skipped (77) without.
set -eu
source_dir=$1
built=$2
udp_sink=$3
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: booting a system in a container needs root"
    exit 77
fi
for tool in debootstrap systemd-nspawn nsenter; do
    command -v "$tool" >/dev/null || {
        echo "FAILED: $tool is missing: scripts/install-deps.sh test installs it"
        exit 1
    }
done
# The archive this machine's own packages come from.
mirror=${QUAYSCOPE_DEBIAN_MIRROR:-http://deb.debian.org/debian}
unit=quayscope-udp@ttyUSB0.service
scratch=$(mktemp -d)
root=$scratch/root
nspawn_pid=
pid1=
sink_pid=
stop_container() {
    if [ -n "$pid1" ]; then timeout 10 nsenter -t "$pid1" -a systemctl poweroff >/dev/null 2>&1 || true; fi
    if [ -n "$nspawn_pid" ]; then
        tries=0
        while kill -0 "$nspawn_pid" 2>/dev/null && [ "$tries" -lt 30 ]; do
            sleep 1
            tries=$((tries + 1))
        done
        kill -9 "$nspawn_pid" 2>/dev/null || true
    fi
    # A container whose nspawn was killed keeps running on its own.
    if [ -n "$pid1" ]; then kill -9 "$pid1" 2>/dev/null || true; fi
    pid1=
    nspawn_pid=
}
trap 'stop_container; [ -z "$sink_pid" ] || kill "$sink_pid" 2>/dev/null || true; rm -rf "$scratch"' EXIT
trap 'exit 1' INT TERM HUP
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
# A command inside the booted system.
inside() { nsenter -t "$pid1" -a "$@"; }
# A UDP listener on loopback, in the background ($sink_pid): what it
# receives in $scratch/NAME.udp, its port in $port.
start_sink() {
    "$udp_sink" "$scratch/$1.port" "$scratch/$1.udp" &
    sink_pid=$!
    tries=0
    until [ -s "$scratch/$1.port" ] || [ "$tries" -ge 50 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    port=$(cat "$scratch/$1.port")
}

QUAYSCOPE_PACKAGE_DIR=$scratch/package "$source_dir/scripts/package.sh" amd64 >"$scratch/package.log" 2>&1 || {
    cat "$scratch/package.log"
    echo "FAILED: scripts/package.sh amd64"
    exit 1
}
deb=$(ls "$scratch"/package/quayscope_*_amd64.deb)

# A minimal Debian 12 with systemd, and what the package depends on.
debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,libncursesw6 bookworm "$root" "$mirror" \
    >"$scratch/debootstrap.log" 2>&1 || {
    tail -20 "$scratch/debootstrap.log"
    echo "FAILED: debootstrap of Debian 12 from $mirror (QUAYSCOPE_DEBIAN_MIRROR names another)"
    exit 1
}
cp "$deb" "$root/tmp/quayscope.deb"
chroot "$root" dpkg -i /tmp/quayscope.deb >"$scratch/dpkg.log" 2>&1 || {
    cat "$scratch/dpkg.log"
    echo "FAILED: dpkg -i in the booted system"
    exit 1
}

# The port: a FIFO, which quayscope reads as a capture, open to the group
# the unit adds.
dialout=$(sed -n 's/^dialout:x:\([0-9]*\):.*/\1/p' "$root/etc/group")
mkfifo -m 0660 "$scratch/ttyUSB0"
chgrp "$dialout" "$scratch/ttyUSB0"

# The drop-in that "systemctl edit" would write: the sentences to the
# listener's port.
start_sink service
mkdir -p "$root/etc/systemd/system/$unit.d"
printf '[Service]\nEnvironment=QUAYSCOPE_UDP=127.0.0.1:%s\n' "$port" >"$root/etc/systemd/system/$unit.d/override.conf"

# Booted with this machine's network, so that loopback is one for both.
systemd-nspawn --register=no --keep-unit --quiet -D "$root" --bind="$scratch/ttyUSB0:/dev/ttyUSB0" -b \
    --console=pipe </dev/null >"$scratch/boot.log" 2>&1 &
nspawn_pid=$!
tries=0
while [ -z "$pid1" ] && [ "$tries" -lt 100 ]; do
    pid1=$(pgrep -P "$nspawn_pid" -x systemd || true)
    sleep 0.1
    tries=$((tries + 1))
done
[ -n "$pid1" ] || {
    cat "$scratch/boot.log"
    echo "FAILED: systemd did not start in the container"
    exit 1
}
state=$(timeout 60 nsenter -t "$pid1" -a systemctl is-system-running --wait 2>/dev/null || true)
case $state in
running | degraded) ;;
*)
    cat "$scratch/boot.log"
    echo "FAILED: the booted system is '$state', not running"
    exit 1
    ;;
esac

# Until the unit is inactive again, for 30 s at most.
wait_inactive() {
    tries=0
    while inside systemctl is-active --quiet "$unit" && [ "$tries" -lt 300 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
}
unit_result() { inside systemctl show -p Result -p ExecMainStatus "$unit" | tr '\n' ' '; }

# 1: the capture ends; the run ends with it, in success.
inside systemctl start "$unit" || fail "systemctl start $unit: status $?"
# The FIFO's open waits for its reader: within the time limit too.
timeout 30 sh -c 'cat "$1" >"$2"' - "$source_dir/samples/harbour.cap" "$scratch/ttyUSB0" ||
    fail "the unit never read its device"
wait_inactive
result=$(unit_result)
[ "$result" = "Result=success ExecMainStatus=0 " ] || fail "after the capture's end: $result"
inside journalctl -u "$unit" --no-pager -o cat >"$scratch/journal1" 2>&1 || true
grep -q "Quayscope Rev. 1.01" "$scratch/journal1" || fail "the journal has no banner: $(cat "$scratch/journal1")"
grep -q "Seatalk Collisions :     1" "$scratch/journal1" || fail "the journal has no report: $(cat "$scratch/journal1")"
wait "$sink_pid" || true
sink_pid=
# What the built program sends of the same sample.
start_sink built
setsid -w "$built" --nmea --udp "127.0.0.1:$port" "$source_dir/samples/harbour.cap" \
    </dev/null >/dev/null 2>&1 || fail "the built program on the sample: status $?"
wait "$sink_pid" || true
sink_pid=
[ -s "$scratch/built.udp" ] || fail "the built program sent nothing"
cmp -s "$scratch/service.udp" "$scratch/built.udp" ||
    fail "the service sent other datagrams than the built program ($(wc -l <"$scratch/service.udp") against $(wc -l <"$scratch/built.udp"))"

# 2: a run on a device that stays open, stopped by systemctl: SIGTERM
# ends it with its report and status 0.
inside systemctl start "$unit" || fail "systemctl start $unit again: status $?"
timeout 60 sh -c 'exec sleep 60 >"$1"' - "$scratch/ttyUSB0" &
writer=$!
sleep 1
inside systemctl is-active --quiet "$unit" || fail "the unit did not keep running on an open device"
inside systemctl stop "$unit" || fail "systemctl stop $unit: status $?"
kill "$writer" 2>/dev/null || true
result=$(unit_result)
[ "$result" = "Result=success ExecMainStatus=0 " ] || fail "after systemctl stop: $result"
inside journalctl -u "$unit" --no-pager -o cat >"$scratch/journal2" 2>&1 || true
[ "$(grep -c "UART Overrun Errors" "$scratch/journal2")" -eq 2 ] ||
    fail "the stopped run left no report in the journal: $(cat "$scratch/journal2")"

stop_container
if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "the service ran under systemd: sentences sent, report in the journal, success at the end and at a stop"
