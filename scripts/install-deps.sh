#!/bin/sh
# Installs what a fresh Debian machine lacks to build and test Quayscope:
# the Debian packages, then the navigation software that the tests read
# quayscope's output with (pinned in tests/nodejs and tests/signalk).
set -eu
cd "$(dirname "$0")/.."
PACKAGES="g++ cmake make libncurses-dev libgtest-dev libgmock-dev libunicorn-dev dosbox jq tmux clang libclang-rt-14-dev groff-base"
missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
# Node.js may come from another source than Debian's packages (with npm
# inside): what counts is that both commands are there.
command -v node >/dev/null 2>&1 || missing="$missing nodejs"
command -v npm >/dev/null 2>&1 || missing="$missing npm"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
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
