#!/usr/bin/env bash
# Installs the Debian 12 packages Tavrin needs, only those that are missing (a warm machine
# starts at once). Usage: scripts/install-deps.sh [--tests]
set -euo pipefail

packages=(build-essential cmake pkg-config libsdl2-dev libfreetype-dev libfontconfig-dev libpng-dev
          libjpeg62-turbo-dev zlib1g-dev libogg-dev libvorbis-dev libavformat-dev libavcodec-dev
          libswscale-dev libswresample-dev libimgui-dev fonts-ipafont-gothic fonts-ipafont-mincho)
if [ "${1:-}" = "--tests" ]; then
  packages+=(googletest libgtest-dev libbenchmark-dev clang imagemagick sox vorbis-tools ffmpeg xvfb
             lua5.4 libpixman-1-dev xdotool xauth)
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
# An install that was interrupted (a closed terminal, a timeout) may still be finishing in the
# background, or may have left dpkg half done: wait for its lock, then finish it.
for _ in $(seq 1 300); do
  out=$($sudo dpkg --configure -a 2>&1) && break
  case "$out" in *lock*) sleep 2 ;; *) echo "$out" >&2; break ;; esac
done
apt_get() { $sudo apt-get -o DPkg::Lock::Timeout=600 "$@"; }
apt_get update -q
apt_get install -y -q --no-install-recommends "${missing[@]}"
