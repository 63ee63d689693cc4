#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 root and runs the
# program there: `brindova --version`, and `brindova --export` of a project
# file when one is given. Needs root, debootstrap and a Debian mirror; takes
# a few minutes, so it is run by hand rather than in the test suite.
# Usage: scripts/try-package.sh DEB [PROJECT_FILE] [ROOT_DIR]
set -euo pipefail
deb=$(realpath "$1")
project=${2:-}
root=${3:-$(mktemp -d)/root}
if [ ! -x "$root/bin/sh" ]; then
    debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
fi
cp "$deb" "$root/tmp/"
cp /etc/resolv.conf "$root/etc/"
chroot "$root" sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends /tmp/$(basename "$deb")"
chroot "$root" brindova --version
if [ -n "$project" ]; then
    cp "$project" "$root/tmp/song.brindova"
    chroot "$root" brindova --export /tmp/song.wav /tmp/song.brindova
    ls -l "$root/tmp/song.wav"
fi
echo "Installed and ran in $root"
