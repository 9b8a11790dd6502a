#!/bin/sh
# Installs what a fresh Debian machine lacks to build and test Quayscope:
# the Debian packages, then the navigation software's parsers that the
# tests read quayscope's sentences with (pinned in tests/nodejs).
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
# npm ci installs exactly what the lockfile names; once done, the tests
# run offline.
stamp=tests/nodejs/node_modules/.installed-from-lock
if ! cmp -s tests/nodejs/package-lock.json "$stamp"; then
    echo "Installing the pinned Node.js parsers (tests/nodejs)"
    npm ci --prefix tests/nodejs --no-audit --no-fund --loglevel=error
    cp tests/nodejs/package-lock.json "$stamp"
fi
