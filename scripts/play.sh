#!/usr/bin/env bash
# Sets up, builds and plays the example games.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
# The hello game is written in the script language: compile its scripts, then play it.
for source in examples/hello/scenario/*.tvs; do
  build/bin/tavrinc "$source"
done
# There is no window yet: the engine plays the games headless and prints their story text.
build/bin/tavrin --headless examples/hello "$@"
# The demo's start object is assembled by a small program.
mkdir -p examples/demo/scenario
build/bin/tavrin-make-demo examples/demo/scenario/start.tvo
exec build/bin/tavrin --headless examples/demo "$@"
