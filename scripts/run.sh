#!/usr/bin/env bash
# Installs what is missing, builds Brindova and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DBRINDOVA_BUILD_TESTS=OFF -DBRINDOVA_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)"

if [ ! -x build/app/brindova ]; then
    echo "Brindova's window is not built yet: so far the sound engine exists, and"
    echo "scripts/test.sh exercises it. There is nothing to start."
    exit 0
fi
exec build/app/brindova "$@"
