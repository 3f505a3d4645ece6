#!/usr/bin/env bash
# Sets up, builds and plays the example games.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
# The games are written in the script language: compile their scripts, then play them.
for source in examples/hello/scenario/*.tvs examples/tategaki/scenario/*.tvs examples/demo/scenario/*.tvs; do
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
build/bin/tavrin "${mode[@]}" examples/tategaki "$@"
exec build/bin/tavrin "${mode[@]}" examples/demo "$@"
