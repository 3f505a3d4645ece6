#!/usr/bin/env bash
# Sets up, builds and plays the example games.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
# Both games are written in the script language: compile their scripts, then play them.
for source in examples/hello/scenario/*.tvs examples/demo/scenario/*.tvs; do
  build/bin/tavrinc "$source"
done
# There is no window yet: the engine plays the games headless and prints their story text.
build/bin/tavrin --headless examples/hello "$@"
exec build/bin/tavrin --headless examples/demo "$@"
