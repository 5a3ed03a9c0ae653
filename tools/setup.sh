#!/usr/bin/env bash
# Installs the Debian packages the build and tests need, only when one is missing.
# Usage: tools/setup.sh [test|run|bench]
set -euo pipefail
packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libjpeg62-turbo-dev libtiff-dev
          libpng-dev libwebp-dev libtiff-tools giflib-tools
          imagemagick netpbm qt6-base-dev libxcb1-dev libxcb-cursor0 fonts-dejavu-core fonts-liberation xvfb xauth)
if [ "${1:-}" = test ]; then
  packages+=(clang libclang-rt-14-dev clang-tidy-14 libjpeg-turbo-progs xdotool openbox x11-utils libx11-dev xclip
             tesseract-ocr tesseract-ocr-eng python3-pil webp
             desktop-file-utils appstream lintian man-db groff-base dpkg-dev file binutils)
elif [ "${1:-}" = bench ]; then
  packages+=(hyperfine time libjpeg-turbo-progs webp python3-pil feh xdotool libx11-dev libxdamage-dev libxtst-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
