#!/usr/bin/env bash
# Installs the Debian 12 packages Tavrin needs, only those that are missing (a warm machine
# starts at once). Usage: scripts/install-deps.sh [--tests]
set -euo pipefail

packages=(build-essential cmake pkg-config libsdl2-dev libfreetype-dev libfontconfig-dev libpng-dev
          libjpeg62-turbo-dev zlib1g-dev libogg-dev libvorbis-dev libavformat-dev libavcodec-dev
          libswscale-dev libswresample-dev libimgui-dev fonts-ipafont-gothic fonts-ipafont-mincho)
if [ "${1:-}" = "--tests" ]; then
  packages+=(googletest libgtest-dev libbenchmark-dev clang imagemagick sox vorbis-tools ffmpeg xvfb
             lua5.4 libpixman-1-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# An install that was interrupted (a closed terminal, a timeout) leaves dpkg half done: finish it.
$sudo dpkg --configure -a || true
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
