#!/usr/bin/env bash
# Runs the tests of the Windows build (scripts/build-windows.sh; build-windows/ or the folder given)
# under Wine.
#
# Wine leaves processes behind (wineserver, the services it starts) that keep whatever standard
# streams they were started with. Started by a test, they would hold ctest's output pipe open, so
# that every test waited seconds for its output to end, or ctest waited for good. So the server is
# started here, persistent, and warmed up with every stream sent to /dev/null; tests then only talk
# to it. ctest runs under a time limit all the same, and the server ends with this script.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath -m "${1:-build-windows}")
# The prefix that the build's tests run in (see cmake/mingw-w64.cmake).
QUILLET_WINEPREFIX=$(sed -n 's/^QUILLET_WINEPREFIX:PATH=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
export QUILLET_WINEPREFIX
# shellcheck source=scripts/wine-env.sh
. scripts/wine-env.sh

if [ ! -f "$build/CTestTestfile.cmake" ] || [ ! -f "$QUILLET_WINEPREFIX/system.reg" ]; then
    echo "test-windows: no Windows build with a Wine prefix in $build; run scripts/build-windows.sh" >&2
    exit 1
fi

stop_wine() {
    wine_env wineserver -k </dev/null >/dev/null 2>&1 || true
}
trap stop_wine EXIT
trap 'exit 130' INT TERM

# A drive of the tests' own: Q: is a folder whose volume serial is a number of our choosing, which
# Wine reads from .windows-serial in the drive's root when its server starts.
test_drive=$build/test-drive
mkdir -p "$test_drive"
printf '1234abcd\n' >"$test_drive/.windows-serial"
ln -sfn "$test_drive" "$QUILLET_WINEPREFIX/dosdevices/q:"
export QUILLET_TEST_DRIVE=Q: QUILLET_TEST_DRIVE_SERIAL=1234ABCD

# A server left running in this prefix (by hand, or by a run that was killed) would keep the streams
# it was started with: it goes first.
stop_wine
wine_env wineserver -p </dev/null >/dev/null 2>&1
# Wine shows every name that starts with a dot as hidden unless told not to; Windows does not, and
# the tests check the hidden attribute of the protected folder.
wine_env wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f </dev/null >/dev/null 2>&1
wine_env wine cmd /c exit </dev/null >/dev/null 2>&1

timeout --kill-after=30 "${WINDOWS_TEST_MINUTES:-20}m" \
    ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300

# Files protected on one system open on the other, byte for byte.
linux_cli=${LINUX_CLI:-build/bin/quillet-cli}
if [ -x "$linux_cli" ]; then
    echo "== files protected on Linux open on Windows, and the other way round"
    timeout --kill-after=30 10m tests/windows/cross_check.sh "$linux_cli" "$build/bin/quillet-cli.exe"
else
    echo "test-windows: no Linux build at $linux_cli: the check across the two systems was not run" >&2
    exit 1
fi
