#!/bin/sh
# Installs what a fresh Debian machine lacks to build and test Quayscope.
set -eu
PACKAGES="g++ cmake make libgtest-dev libgmock-dev libunicorn-dev dosbox"
missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "Installing:$missing"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
