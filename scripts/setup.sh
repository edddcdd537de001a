#!/usr/bin/env bash
# Installs every package the project needs on Debian 12 (run as root). Only calls
# apt-get when something is missing, so a machine that has it all starts at once.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config ccache git patch
    juce-modules-source
    libgtest-dev libbenchmark-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libcurl4-gnutls-dev libglib2.0-dev libasound2-dev libjack-jackd2-dev libfreetype-dev
    python3 xvfb xauth x11-utils twm
    jackd2 xdotool
    dconf-cli libglib2.0-bin dconf-gsettings-backend gsettings-desktop-schemas
    clang-14 libclang-rt-14-dev dpkg-dev
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
