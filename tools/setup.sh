#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, as root; does nothing when all of it
# is there already. clang and its runtime libraries build the fuzz targets, and clang-format
# checks the code's formatting; Qt 6 with its SVG
# support builds the windows, whose fonts (Liberation) are installed too; Xvfb, xdotool and
# ImageMagick let tools/screenshots.sh photograph the real windows, and openbox frames them as a
# desktop does, with xprop and xwininfo (x11-utils) to measure the frames in the window tests; Qt's Russian translations give its own dialogs Russian buttons; pavucontrol is the
# recording-level mixer that the mixer buttons open. dpkg-dev and file let CPack make the
# Debian package (dependencies, hardening flags); lintian, appstream, desktop-file-utils and
# man-db check what it installs. The round-trip test runs a private PulseAudio server and a
# private PipeWire (pipewire, wireplumber, pipewire-pulse, as Debian 12's desktops run it; not
# pipewire-alsa, which would replace PulseAudio), both reached through ALSA's pulse plugin. Eigen solves the loudspeaker model's least squares. python3 reads the CSV logs back in the console tests.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libbenchmark-dev
  libsndfile1-dev portaudio19-dev libfftw3-dev libeigen3-dev
  pulseaudio pulseaudio-utils libasound2-plugins pipewire wireplumber pipewire-pulse
  clang libclang-rt-14-dev clang-format
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-charts-dev libqt6opengl6-dev fonts-liberation fonts-dejavu-core
  xvfb xauth xdotool x11-utils openbox imagemagick pavucontrol desktop-file-utils qt6-translations-l10n
  dpkg-dev file lintian appstream man-db
  python3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
