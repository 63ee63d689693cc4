#!/usr/bin/env bash
# Installs what is missing, builds Brindova and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DBRINDOVA_BUILD_TESTS=OFF -DBRINDOVA_BUILD_BENCH=OFF \
    -DBRINDOVA_WERROR=OFF >/dev/null
cmake --build build -j "$(nproc)"

exec build/app/brindova "$@"
