#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 root and runs the
# program there: `brindova --version`, and `brindova --export` of a project
# file (a two-track one written here with Python's plistlib when none is
# given). Needs root, debootstrap, python3 and a Debian mirror; takes a few
# minutes, so it runs as a stage of scripts/test.sh, not as a test. ROOT_DIR:
# a root made earlier, to use again (kept); without it the root made here
# is removed at the end.
# Usage: scripts/try-package.sh DEB [PROJECT_FILE] [ROOT_DIR]
set -euo pipefail
deb=$(realpath "$1")
project=${2:-}
if [ -n "${3:-}" ]; then
    root=$3
else
    made=$(mktemp -d)
    root=$made/root
    # Nothing is mounted inside, so the folder goes whole.
    trap 'rm -rf "$made"' EXIT
fi
if [ ! -x "$root/bin/sh" ]; then
    # A machine that cannot make a root at all (no mirror, no chroot) is told
    # so and the stage ends there; what the package itself does still fails it.
    if ! debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian \
        >"$root.log" 2>&1; then
        tail -n 5 "$root.log" >&2
        echo "try-package: skipped, this machine could not make a Debian 12 root" >&2
        exit 0
    fi
fi
cp "$deb" "$root/tmp/"
cp /etc/resolv.conf "$root/etc/"
chroot "$root" sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends /tmp/$(basename "$deb")"
chroot "$root" brindova --version
if [ -n "$project" ]; then
    cp "$project" "$root/tmp/song.brindova"
else
    python3 - "$root/tmp/song.brindova" <<'PY'
import plistlib, sys
archive = ("22 serialization::archive 18 0 1 0\n0 2 0 1 1 0\n1 176400 0 2 1 0\n"
           "2 1 0 3 1 0\n3 1000 2000 440 1 1\n4 176400 1 2\n5 2 0 3\n"
           "6 5000 6000 220 1 3\n7 90000 91000 261.6 1")
with open(sys.argv[1], "wb") as f:
    plistlib.dump({"project": archive, "info": "Two tracks\nBy try-package.sh"}, f)
PY
fi
chroot "$root" brindova --export /tmp/song.wav /tmp/song.brindova
ls -l "$root/tmp/song.wav"
echo "Installed and ran in $root"
