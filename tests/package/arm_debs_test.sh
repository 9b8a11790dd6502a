#!/bin/sh
# arm_debs_test.sh SOURCE_DIR SAMPLE: the arm64 and armhf packages, built
# with the cross compilers: lintian finds no error (scripts/package.sh
# fails on one), each names its architecture, depends on that
# architecture's libraries, holds the files a user needs, and the program
# unpacked from it runs the sample under the emulator.
set -eu
source_dir=$1
sample=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

QUAYSCOPE_PACKAGE_DIR=$scratch "$source_dir/scripts/package.sh" arm64 armhf
for target in "arm64 aarch64-linux-gnu qemu-aarch64-static" "armhf arm-linux-gnueabihf qemu-arm-static"; do
    set -- $target
    arch=$1 triplet=$2 emulator=$3
    deb=$(ls "$scratch"/quayscope_*_"$arch".deb)
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$deb: not Architecture $arch"
    # The target's own libraries, not the cross compiler's copies of them.
    depends=$(dpkg-deb -f "$deb" Depends)
    case $depends in
    *-cross* | "") fail "$deb: Depends: '$depends' names no $arch libraries" ;;
    esac
    echo "$depends" | grep -q "libc6 (>= " || fail "$deb: Depends: '$depends' lacks libc6"
    dpkg-deb -c "$deb" | awk '{print $6}' | sort >"$scratch/$arch.contents"
    for file in ./usr/bin/quayscope ./usr/share/man/man1/quayscope.1.gz ./lib/systemd/system/quayscope-udp@.service \
        ./lib/systemd/system/quayscope-gpio-udp@.service ./usr/share/doc/quayscope/copyright ./usr/share/doc/quayscope/changelog.gz; do
        grep -qx "$file" "$scratch/$arch.contents" || fail "$deb lacks $file"
    done
    dpkg-deb -x "$deb" "$scratch/$arch"
    "$emulator" -L "/usr/$triplet" "$scratch/$arch/usr/bin/quayscope" "$sample" </dev/null >"$scratch/$arch.out" 2>&1 ||
        fail "$arch: the packaged program on the sample: status $?"
    grep -q "^Seatalk Collisions :     1" "$scratch/$arch.out" || fail "$arch: no report for the sample"
done
[ "$failures" -eq 0 ] && echo "the arm64 and armhf packages pass lintian and run"
[ "$failures" -eq 0 ]
