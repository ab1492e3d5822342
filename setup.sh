#!/usr/bin/env bash
# Installs whatever the build, the programs and the tests need and is not
# there yet (Debian 12, as root). Quiet when nothing is missing.
set -euo pipefail

packages=(
  cmake g++ make                      # build
  qt6-base-dev                        # window toolkit (Widgets, xcb and offscreen platforms)
  libgtest-dev                        # tests
  xvfb xdotool imagemagick libx11-dev # real windows on a virtual display, driven and photographed
  tesseract-ocr tesseract-ocr-rus     # reading those windows back (Latin and Cyrillic)
  fonts-dejavu-core                   # Cyrillic glyphs on a bare machine
  desktop-file-utils                  # desktop-file-validate
  clang libclang-rt-14-dev            # libFuzzer targets
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
