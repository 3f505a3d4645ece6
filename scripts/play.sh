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
# In the real window when there is a display to show it on; otherwise headless, printing the
# story text (docs/headless.md).
mode=()
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "play.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): playing headless" >&2
  mode=(--headless)
fi
build/bin/tavrin "${mode[@]}" examples/hello "$@"
# The demo's start object is assembled by a small program.
mkdir -p examples/demo/scenario
build/bin/tavrin-make-demo examples/demo/scenario/start.tvo
exec build/bin/tavrin "${mode[@]}" examples/demo "$@"
