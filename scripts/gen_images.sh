#!/usr/bin/env bash
# Draws res/splash.bmp, res/quillet.ico and res/quillet.png anew. Their output is kept in the
# repository, so this runs only when the pictures are to change.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-images -G Ninja -DQUILLET_IMAGE_GENERATOR=ON -DQUILLET_TESTS=OFF -DQUILLET_BENCH=OFF >/dev/null
cmake --build build-images --target quillet_make_images
QT_QPA_PLATFORM=offscreen ./build-images/bin/quillet_make_images res
