#!/usr/bin/env bash
# Installs the Debian packages Brindova needs, and only what is missing.
#   scripts/install-deps.sh         what building and running the program need
#   scripts/install-deps.sh --test  also what the tests, benchmarks and fuzzing need
# Runs apt-get as root, or through sudo. It never removes a package: apt-get
# is told to refuse, so a change that would need a removal stops instead.
set -euo pipefail

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q '^install ok installed$'; }

packages=(
    # build
    cmake ninja-build g++ pkg-config
    # sound: STK (headers, library, and the drum samples in the stk package),
    # RtAudio, RtMidi, and the ALSA and JACK client headers the stream uses
    libstk-dev stk librtaudio-dev librtmidi-dev libasound2-dev libpulse-dev
    # General MIDI instruments: FluidSynth and the sound font it plays
    libfluidsynth-dev fluid-soundfont-gm
    # export to WAV, FLAC and Ogg Vorbis; the project files' MIME type
    libsndfile1-dev shared-mime-info
    # project archive, library file
    libboost-serialization-dev libboost-dev libplist-dev
    # window, OpenGL view, TIFF pictures
    qt6-base-dev libqt6opengl6-dev qt6-image-formats-plugins libgl-dev libglu1-mesa-dev
    libx11-dev libgl1-mesa-dri
    # the package's PNG icons, drawn from the SVG at build time
    librsvg2-bin
    # OSC, to take part in a session manager's sessions
    liblo-dev
    # Ableton Link (header-only; its atomics need libatomic, which g++ brings)
    ableton-link-dev
)

# librtaudio-dev takes libjack-dev or libjack-jackd2-dev, and apt would pick
# libjack-dev, which replaces an installed jackd2. Keep the JACK family the
# machine has; with neither, take JACK 2's.
jack1=false
if installed libjack0 && ! installed libjack-jackd2-0; then
    jack1=true
fi
if ! installed libjack-dev && ! installed libjack-jackd2-dev; then
    if $jack1; then packages+=(libjack-dev); else packages+=(libjack-jackd2-dev); fi
fi

if [ "${1:-}" = "--test" ]; then
    packages+=(
        # keyboard layouts compiled from the XKB data, for the key-place tests
        libxkbcommon-dev xkb-data
        # tests, benchmarks, fuzzing; Python's plistlib reads back every library file written
        libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev python3
        # headless display (Mesa's software OpenGL), its key presses, sound servers
        xvfb xdotool pulseaudio pulseaudio-utils
        # key presses at known moments, for the timing run and benchmark
        libxtst-dev
        # another reader of the exported files' headers
        sox
        # the Debian package: its checker, the desktop entry's and the metainfo's
        # validators, and a fresh Debian root to install it into
        lintian desktop-file-utils appstream debootstrap
        # a real Link peer (LinkHut), and the network namespace the Link tests run in
        ableton-link-utils iproute2 util-linux
    )
    # The JACK test server with its dummy driver, of the family installed.
    if $jack1; then packages+=(jackd1); else packages+=(jackd2); fi
fi

missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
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
"${sudo[@]}" apt-get install -y -qq --no-install-recommends --no-remove "${missing[@]}"
