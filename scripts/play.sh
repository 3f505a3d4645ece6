#!/usr/bin/env bash
# Sets up, builds and plays the demo game.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
# The demo's start object is assembled by a small program until the script compiler exists.
mkdir -p examples/demo/scenario
build/bin/tavrin-make-demo examples/demo/scenario/start.tvo
# There is no window yet: the engine plays the demo headless and prints its story text.
exec build/bin/tavrin --headless examples/demo "$@"
