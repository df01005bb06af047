#!/usr/bin/env bash
# Builds the window's tests with ThreadSanitizer and runs them, then sorts the reports: those with
# both racing accesses in Quillet's own code, and the rest. Qt itself is not instrumented, so
# anything that only travels through Qt's own locks (its event queue, its thread pool) is reported
# too; those reports are counted, not failed on. Not part of the test command: it takes long.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLET_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
tests=$(cd tests/gui && ls -- *_test.cpp | sed 's/\.cpp$//; s/^/quillet_gui_/')
# shellcheck disable=SC2086
cmake --build build-tsan -j"$(nproc)" --target $tests
for test in $tests; do
    QT_QPA_PLATFORM=offscreen TSAN_OPTIONS=halt_on_error=0 ./build-tsan/bin/"$test" -silent \
        >"build-tsan/$test.log" 2>&1 || true
    python3 - "build-tsan/$test.log" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
reports = text.split("WARNING: ThreadSanitizer")[1:]
ours = []
for report in reports:
    body = report.split("SUMMARY")[0]
    parts = re.split(r"\n  Previous ", body)
    if len(parts) == 2 and "quillet" in parts[0] and "quillet" in parts[1].split("\n\n")[0]:
        ours.append(body)
# A posted call travels from the worker to the window through Qt's event queue; its allocation
# and its destruction on the two sides are ordered by Qt's locks, which the sanitizer cannot see.
transport = [r for r in ours if "invokeMethod" in r or "QFunctorSlotObject" in r or "onUiThread" in r]
print(f"{sys.argv[1]}: {len(reports)} reports, {len(ours)} with both sides in our code, "
      f"{len(ours) - len(transport)} of them not about a call posted to the window")
PY
done
