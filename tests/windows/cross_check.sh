#!/usr/bin/env bash
# Files protected by the Linux build open with the Windows build under Wine, and the other way round,
# byte for byte: both ciphers, bound to a given volume serial, with an unencrypted prefix, with a
# Chinese file name and key.
#   cross_check.sh LINUX_CLI WINDOWS_CLI_EXE
# Wine is set up by the caller: QUILLET_WINEPREFIX, and a running server (scripts/test-windows.sh).
set -euo pipefail
# shellcheck source=scripts/wine-env.sh
. "$(dirname "$0")/../../scripts/wine-env.sh"
linux_cli=$1
windows_cli=$2
serial=1234-ABCD

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Wine sees the Linux root as drive Z.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
linux() { "$linux_cli" -C "$1" "${@:2}"; }
windows() { wine_env wine "$windows_cli" -C "$(windows_path "$1")" "${@:2}" </dev/null; }

printf '密码ab12\n' >"$work/key"
make_files() {
    mkdir -p "$1/子目录"
    head -c 70000 /dev/urandom >"$1/a.bin"
    head -c 5000 /dev/urandom >"$1/子目录/中文名.txt"
    head -c 1024 /dev/urandom >"$1/edge.bin"
}

# Protects the files of a fresh folder with one build, moves only the protected folder to a second
# fresh folder, restores there with the other build, and compares every byte.
check() {
    local protect=$1 restore=$2 cipher=$3
    local from="$work/$protect-$cipher-from" to="$work/$protect-$cipher-to"
    mkdir -p "$from" "$to"
    make_files "$from"
    local key_file
    key_file=$([ "$protect" = windows ] && windows_path "$work/key" || echo "$work/key")
    "$protect" "$from" encrypt --cipher "$cipher" --bind --volume-serial "$serial" --skip 100 \
        --key-file "$key_file" . >"$work/out" 2>&1 || { cat "$work/out"; return 1; }
    cp -r "$from/.Protected" "$to/"
    key_file=$([ "$restore" = windows ] && windows_path "$work/key" || echo "$work/key")
    "$restore" "$to" decrypt --volume-serial "$serial" --key-file "$key_file" . >"$work/out" 2>&1 ||
        { cat "$work/out"; return 1; }
    for file in a.bin 子目录/中文名.txt edge.bin; do
        cmp "$from/$file" "$to/$file" || { echo "FAIL: $file, protected on $protect, restored on $restore ($cipher)"; return 1; }
    done
    echo "ok: $cipher, protected on $protect, restored on $restore"
}

status=0
for cipher in fast strong; do
    check linux windows "$cipher" || status=1
    check windows linux "$cipher" || status=1
done
exit $status
