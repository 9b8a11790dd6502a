#!/bin/sh
# scripts/install-deps.sh [build|test]: installs what a fresh Debian machine
# lacks.
#   build  a C++ compiler, CMake and ncurses: enough for quayscope and
#          QUAYSCOP.COM
#   test   (the default) all that scripts/test.sh needs besides: the test
#          framework, the emulators, the cross compilers for the ARM proof,
#          the packaging tools, and the navigation software that the tests
#          read quayscope's output with (pinned in tests/nodejs and
#          tests/signalk)
set -eu
cd "$(dirname "$0")/.."
what=${1:-test}

# --watch's screen needs ncurses' headers and library.
BUILD_PACKAGES="g++ cmake make libncurses-dev"
# Cross compilers, the ARM targets' libraries (Debian multiarch) and the
# user-mode emulator run the arm64 and armhf builds on this machine;
# dpkg-dev, lintian and man-db make and check the packages; systemd gives
# systemd-analyze for the service units, debootstrap and systemd-container
# a Debian system booted under systemd-nspawn to run them in; groff-base
# checks the manual page; tmux gives --watch a real terminal.
TEST_PACKAGES="libgtest-dev libgmock-dev libunicorn-dev dosbox jq tmux clang libclang-rt-14-dev groff-base
    g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user-static
    libc6-dev:arm64 libc6-dev:armhf libstdc++6:arm64 libstdc++6:armhf
    libncurses-dev:arm64 libncurses-dev:armhf
    dpkg-dev lintian man-db systemd debootstrap systemd-container"
FOREIGN_ARCHITECTURES="arm64 armhf"

case $what in
build) packages=$BUILD_PACKAGES ;;
test) packages="$BUILD_PACKAGES $TEST_PACKAGES" ;;
*)
    echo "usage: scripts/install-deps.sh [build|test]" >&2
    exit 2
    ;;
esac

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo

added_architecture=false
if [ "$what" = test ]; then
    for arch in $FOREIGN_ARCHITECTURES; do
        if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
            echo "Adding the Debian architecture $arch (for the cross builds' libraries)"
            $SUDO dpkg --add-architecture "$arch"
            added_architecture=true
        fi
    done
fi

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
# Node.js may come from another source than Debian's packages (with npm
# inside): what counts is that both commands are there.
if [ "$what" = test ]; then
    command -v node >/dev/null 2>&1 || missing="$missing nodejs"
    command -v npm >/dev/null 2>&1 || missing="$missing npm"
fi
if [ -n "$missing" ] || $added_architecture; then
    echo "Installing:$missing"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi
[ "$what" = test ] || exit 0

# The pinned Signal K server and parser name Node.js 20 and 20.10 or later
# in their "engines"; Debian 12 has 18, on which the tests here pass all
# the same: npm only warns, and says so.
node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
    echo "Node.js $(node --version): the pinned Signal K server and parser ask for 20 or later (their" \
        "\"engines\"), but the tests pass on Debian 12's 18; npm only warns of it"
fi
# npm ci installs exactly what each lockfile names; once done, the tests
# run offline. tests/nodejs: the parsers; tests/signalk: a whole Signal K
# server, which runs quayscope as its README section says.
for folder in tests/nodejs tests/signalk; do
    stamp=$folder/node_modules/.installed-from-lock
    if ! cmp -s $folder/package-lock.json "$stamp"; then
        echo "Installing the pinned Node.js packages ($folder)"
        npm ci --prefix $folder --no-audit --no-fund --loglevel=error
        cp $folder/package-lock.json "$stamp"
    fi
done
