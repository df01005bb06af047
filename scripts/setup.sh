#!/usr/bin/env bash
# Installs every Debian package that building and testing Quillet needs.
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    libisal-dev libblkid-dev libcli11-dev libsodium-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-dev
    dosfstools
    python3-argon2 python3-cryptography
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n libgl-dev
    fonts-wqy-microhei
    xvfb x11-utils xdotool imagemagick
    # Checking the manual page and the zsh completion.
    groff-base zsh
    # The Windows build (scripts/build-windows.sh): the cross compiler with std::thread, Wine to
    # run its tests, and what building ISA-L and libsodium from Debian's sources takes.
    g++-mingw-w64-x86-64-posix wine wine64
    dpkg-dev nasm autoconf automake libtool
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
echo "setup: installing ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
