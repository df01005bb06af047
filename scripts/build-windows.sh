#!/usr/bin/env bash
# Cross-builds quillet-cli and the core's tests for 64-bit Windows with mingw-w64, into
# build-windows/ (or the folder given). The release program is build-windows/bin/quillet-cli.exe:
# one static file that needs nothing but Windows' own DLLs.
#
# Debian has no mingw builds of GoogleTest, ISA-L or libsodium, so they are built first into
# build-windows/deps: GoogleTest from the sources that libgtest-dev installs, ISA-L and libsodium
# from their Debian source packages, at the version the Linux build uses. Each library is built
# once; a stamp records what it was built from and with, and it is built again only when that
# changes. The Wine prefix the tests run in is made here too (build-windows/wineprefix).
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath -m "${1:-build-windows}")
deps=$build/deps
toolchain=$PWD/cmake/mingw-w64.cmake
jobs=$(nproc)
host=x86_64-w64-mingw32

# shellcheck source=scripts/wine-env.sh
. scripts/wine-env.sh

mkdir -p "$deps/stamps" "$deps/src" "$deps/logs"

# Runs a command with its output in a log file, showing the log's end only if it fails, so that a
# library build's warnings do not bury the project's own.
logged() {
    local log=$deps/logs/$1.log
    shift
    if ! "$@" >"$log" 2>&1; then
        echo "build-windows: failed: $*" >&2
        tail -n 40 "$log" >&2
        return 1
    fi
}

package_version() {
    dpkg-query -W -f='${Version}' "$1"
}

# What a library is built from and with; bump the recipe number when its build steps change.
stamp_key() {
    echo "recipe $2; source $3; compiler $(package_version g++-mingw-w64-x86-64-posix)"
}

is_built() {
    [ -f "$deps/stamps/$1" ] && [ "$(cat "$deps/stamps/$1")" = "$2" ]
}

mark_built() {
    echo "$2" >"$deps/stamps/$1"
}

# apt-get with a source list of its own (Debian 12's source packages) and state of its own under
# deps/apt, leaving the system's apt configuration and package lists alone.
private_apt() {
    local state=$deps/apt
    apt-get -q -o Dir::Etc::SourceList="$state/sources.list" -o Dir::Etc::SourceParts=/dev/null \
        -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache" \
        -o APT::Sandbox::User="$(id -un)" "$@"
}

apt_sources_updated=
update_private_apt() {
    [ -n "$apt_sources_updated" ] && return
    local state=$deps/apt keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
    cat >"$state/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm bookworm-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
EOF
    logged apt-update private_apt update
    apt_sources_updated=yes
}

# Unpacks Debian's source package (with Debian's patches applied) into deps/src/PACKAGE/ and sets
# source_dir to it. Asks for VERSION (that of the Linux build), or the newest if it has gone.
fetch_source() {
    local package=$1 version=$2 dir=$deps/src/$1 log=$deps/logs/source-$1.log
    update_private_apt
    rm -rf "$dir" && mkdir -p "$dir"
    if ! (cd "$dir" && private_apt source "$package=$version") >"$log" 2>&1; then
        echo "build-windows: $package $version is not in the archive any more; taking the newest"
        (cd "$dir" && logged "source-$package" private_apt source "$package")
    fi
    source_dir=$(find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)
}

# The Debian version of the source that a binary package was built from (no binNMU suffix).
source_version() {
    local version
    version=$(package_version "$1")
    echo "${version%+b[0-9]*}"
}

build_googletest() {
    local key
    key=$(stamp_key googletest 1 "$(package_version libgtest-dev)")
    is_built googletest "$key" && return
    echo "build-windows: GoogleTest"
    local tree=$deps/src/googletest-build
    rm -rf "$tree"
    logged googletest-configure cmake -S /usr/src/googletest -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUILLET_WINDOWS_DEPS="$deps" -DCMAKE_INSTALL_PREFIX="$deps"
    logged googletest-build cmake --build "$tree" -j"$jobs"
    logged googletest-install cmake --install "$tree"
    mark_built googletest "$key"
}

# ISA-L's own makefile knows mingw (arch=mingw); it assembles its CRC kernels with nasm. It has
# no install step for a cross build, so the library, headers and a pkg-config file go in by hand.
build_isal() {
    local version key
    version=$(source_version libisal-dev)
    key=$(stamp_key isal 1 "$version")
    is_built isal "$key" && return
    echo "build-windows: ISA-L $version"
    fetch_source libisal "$version"
    local src=$source_dir
    logged isal-build make -C "$src" -f Makefile.unx -j"$jobs" arch=mingw CC=$host-gcc-posix AR=$host-ar \
        AS=nasm lib
    install -D -m 644 "$src/bin/isa-l.a" "$deps/lib/libisal.a"
    install -d "$deps/include/isa-l"
    install -m 644 "$src"/include/{crc,crc64,erasure_code,gf_vect_mul,igzip_lib,mem_routines,raid,types}.h \
        "$deps/include/isa-l/"
    install -d "$deps/lib/pkgconfig"
    cat >"$deps/lib/pkgconfig/libisal.pc" <<EOF
prefix=$deps
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libisal
Description: Intel(R) Intelligent Storage Acceleration Library
Version: $(basename "$src" | sed 's/^libisal-//')
Libs: -L\${libdir} -lisal
Cflags: -I\${includedir}
EOF
    mark_built isal "$key"
}

# libsodium's Debian source has no configure script; autoreconf makes it, as Debian's build does.
build_sodium() {
    local version key
    version=$(source_version libsodium-dev)
    key=$(stamp_key sodium 1 "$version")
    is_built sodium "$key" && return
    echo "build-windows: libsodium $version"
    fetch_source libsodium "$version"
    local src=$source_dir
    (
        cd "$src"
        logged sodium-autoreconf autoreconf -fi
        logged sodium-configure ./configure --host=$host --disable-shared --enable-static \
            --disable-dependency-tracking --prefix="$deps" CC=$host-gcc-posix
        logged sodium-build make -j"$jobs" install
    )
    mark_built sodium "$key"
}

# CLI11 is header-only, but Debian's CLI11Config.cmake puts the build machine's /usr/include on
# every compile line, where it breaks the mingw headers; the cross build reads the headers from
# the prefix instead.
link_cli11_headers() {
    mkdir -p "$deps/include"
    ln -sfn /usr/include/CLI "$deps/include/CLI"
}

make_wine_prefix() {
    [ -f "$QUILLET_WINEPREFIX/system.reg" ] && return
    echo "build-windows: Wine prefix $QUILLET_WINEPREFIX"
    wine_env WINEARCH=win64 wineboot --init </dev/null >/dev/null 2>&1
    # wineboot returns before the server and the services it started have ended.
    wine_env wineserver -w </dev/null >/dev/null 2>&1
}

# Fails if the program needs a DLL that Windows does not have (libstdc++, winpthreads, libsodium):
# every DLL it names must be one that Wine's system folder, a copy of Windows' own, holds too.
check_only_system_dlls() {
    local program=$1 system32=$QUILLET_WINEPREFIX/drive_c/windows/system32 dll missing=()
    for dll in $($host-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p'); do
        if ! find "$system32" -maxdepth 1 -iname "$dll" | grep -q .; then
            missing+=("$dll")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "build-windows: $program needs DLLs that Windows lacks: ${missing[*]}" >&2
        return 1
    fi
}

export QUILLET_WINEPREFIX=$build/wineprefix
build_googletest
build_isal
build_sodium
link_cli11_headers
make_wine_prefix

echo "build-windows: Quillet into $build"
# Optimised and without symbols: the program travels on sticks (about 2 MB instead of 6).
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUILLET_WINDOWS_DEPS="$deps" \
    -DQUILLET_WINEPREFIX="$QUILLET_WINEPREFIX" -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s \
    -DQUILLET_GUI=OFF -DQUILLET_BENCH=OFF -DQUILLET_FUZZ=OFF -DQUILLET_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"
check_only_system_dlls "$build/bin/quillet-cli.exe"
echo "build-windows: $build/bin/quillet-cli.exe"
