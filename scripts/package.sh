#!/bin/sh
# scripts/package.sh [ARCH...]: builds quayscope_VERSION_ARCH.deb for each
# ARCH (amd64, arm64, armhf; all three by default) into build-package/, or
# into $QUAYSCOPE_PACKAGE_DIR, and checks each with lintian: an error
# fails the script, warnings are shown. The ARM packages are built with
# Debian's cross compilers (scripts/install-deps.sh test installs them).
#
# A package holds the program (built with Debian's hardening flags and
# stripped), its manual page, the service unit, the copyright and the
# changelog. QUAYSCOP.COM is not in it: it is copied to a DOS PC, and a
# plain build on an x86 machine makes it.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${QUAYSCOPE_PACKAGE_DIR:-$root/build-package}
arches=${*:-amd64 arm64 armhf}

version=$(sed -n 's/^project(Quayscope VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
changelog_version=$(sed -n '1s/^quayscope (\([^)]*\)).*/\1/p' "$root/packaging/debian/changelog")
if [ -z "$version" ] || [ "$version" != "$changelog_version" ]; then
    echo "quayscope: package.sh: the version in CMakeLists.txt ($version) is not the changelog's" \
        "($changelog_version): add an entry to packaging/debian/changelog" >&2
    exit 1
fi

for tool in dpkg-deb dpkg-shlibdeps dpkg-buildflags lintian; do
    command -v "$tool" >/dev/null 2>&1 || {
        echo "quayscope: package.sh: $tool is missing: run scripts/install-deps.sh test" >&2
        exit 1
    }
done

jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
mkdir -p "$out"

# The Depends line: the shared libraries the program needs, with the
# versions their symbols came in.
shared_library_depends() {
    arch=$1
    program=$2
    work=$(mktemp -d)
    mkdir "$work/debian"
    printf 'Source: quayscope\n\nPackage: quayscope\nArchitecture: any\n' >"$work/debian/control"
    (cd "$work" && DEB_HOST_ARCH=$arch dpkg-shlibdeps -O -e"$program" 2>/dev/null) |
        sed -n 's/^shlibs:Depends=//p'
    rm -rf "$work"
}

build_package() {
    arch=$1
    case $arch in
    amd64) triplet=x86_64-linux-gnu toolchain="" ;;
    arm64) triplet=aarch64-linux-gnu toolchain="$root/cmake/toolchains/aarch64-linux-gnu.cmake" ;;
    armhf) triplet=arm-linux-gnueabihf toolchain="$root/cmake/toolchains/arm-linux-gnueabihf.cmake" ;;
    *)
        echo "quayscope: package.sh: no package for '$arch': amd64, arm64 or armhf" >&2
        exit 2
        ;;
    esac
    tree=$out/build-$arch
    stage=$out/stage-$arch
    deb=$out/quayscope_${version}_$arch.deb
    rm -rf "$tree" "$stage"

    # Debian's flags for the architecture (fortified, stack protector,
    # read-only relocations, bind now); CMake reads CPPFLAGS nowhere.
    eval "$(DEB_HOST_ARCH=$arch DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
    CXXFLAGS="$CXXFLAGS $CPPFLAGS"
    export CXXFLAGS
    cmake -S "$root" -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
        -DQUAYSCOPE_DOS_EDITION=OFF -DBUILD_TESTING=OFF ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$toolchain"} \
        >"$tree.configure.log" 2>&1 || {
        cat "$tree.configure.log" >&2
        exit 1
    }
    cmake --build "$tree" -j "$jobs" >"$tree.build.log" 2>&1 || {
        cat "$tree.build.log" >&2
        exit 1
    }
    DESTDIR=$stage cmake --install "$tree" --component quayscope >/dev/null

    "$triplet-strip" --remove-section=.comment --remove-section=.note --strip-unneeded "$stage/usr/bin/quayscope"
    gzip -9n "$stage/usr/share/man/man1/quayscope.1"
    doc=$stage/usr/share/doc/quayscope
    mkdir -p "$doc"
    cp "$root/packaging/debian/copyright" "$doc/copyright"
    gzip -9nc "$root/packaging/debian/changelog" >"$doc/changelog.gz"
    find "$stage" -type d -exec chmod 0755 {} +
    find "$stage" -type f -exec chmod 0644 {} +
    chmod 0755 "$stage/usr/bin/quayscope"

    mkdir "$stage/DEBIAN"
    (cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) \
        >"$stage/DEBIAN/md5sums"
    depends=$(shared_library_depends "$arch" "$stage/usr/bin/quayscope")
    if [ -z "$depends" ]; then
        echo "quayscope: package.sh: dpkg-shlibdeps found no libraries for the $arch program:" \
            "are the $arch libraries installed (scripts/install-deps.sh test)?" >&2
        exit 1
    fi
    size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
    sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@INSTALLED_SIZE@/$size/" \
        -e "s/@DEPENDS@/$depends/" "$root/packaging/debian/control.in" >"$stage/DEBIAN/control"
    chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

    dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
    echo "$deb (Depends: $depends)"
    lintian --fail-on error --tag-display-limit 0 "$deb" || {
        echo "quayscope: package.sh: lintian found errors in $deb" >&2
        exit 1
    }
}

for arch in $arches; do
    (build_package "$arch")
done
