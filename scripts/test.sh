#!/usr/bin/env bash
# Builds Quillet and runs every test: the warnings-as-errors build, the core tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, a short fuzzing run of the decryption and of the
# strong reader, the whole test suite, and finally the Windows build's tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

jobs=$(nproc)

echo "== build (warnings are errors)"
cmake -S . -B build -G Ninja -DQUILLET_WERROR=ON >/dev/null
cmake --build build -j"$jobs"

echo "== core and window tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLET_WERROR=ON -DQUILLET_SANITIZE=ON \
    -DQUILLET_BENCH=OFF >/dev/null
gui_tests=$(cd tests/gui && ls -- *_test.cpp | sed 's/\.cpp$//; s/^/quillet_gui_/')
# shellcheck disable=SC2086
cmake --build build-asan -j"$jobs" --target quillet_core_tests $gui_tests
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
./build-asan/bin/quillet_core_tests --gtest_brief=1
for test in $gui_tests; do
    QT_QPA_PLATFORM=offscreen ./build-asan/bin/"$test" -silent
done
unset ASAN_OPTIONS UBSAN_OPTIONS

if [ -x scripts/run_fuzz.sh ]; then
    echo "== fuzzing (each target) for ${FUZZ_SECONDS:-8} s"
    ./scripts/run_fuzz.sh "${FUZZ_SECONDS:-8}"
fi

echo "== all tests"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== Windows build (mingw-w64) and its tests under Wine"
./scripts/build-windows.sh
./scripts/test-windows.sh
