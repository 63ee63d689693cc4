#!/usr/bin/env bash
# Installs every Debian package Brindova needs to build, run, test and fuzz,
# and only what is missing. Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ pkg-config
    # sound: STK (headers, library, and the drum samples in the stk package), RtAudio
    libstk-dev stk librtaudio-dev
    # export to WAV, FLAC and Ogg Vorbis; the project files' MIME type
    libsndfile1-dev shared-mime-info
    # project archive, library file
    libboost-serialization-dev libplist-dev
    # window, OpenGL view, TIFF pictures
    qt6-base-dev libqt6opengl6-dev qt6-image-formats-plugins libgl-dev libglu1-mesa-dev
    libx11-dev libgl1-mesa-dri
    # keyboard layouts compiled from the XKB data, for the key-place tests
    libxkbcommon-dev xkb-data
    # tests, benchmarks, fuzzing
    libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
    # headless display (Mesa's software OpenGL) and sound server for the tests
    xvfb xdotool pulseaudio pulseaudio-utils
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    echo "Installing packages needs root or sudo." >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
