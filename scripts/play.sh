#!/usr/bin/env bash
# Sets up, builds and plays the demo game.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
# The window and the script interpreter are not built yet: the engine starts the demo headless,
# mounts its data, reads its environment file and says what it would run.
exec build/bin/tavrin --headless examples/demo "$@"
