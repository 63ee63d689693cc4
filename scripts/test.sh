#!/usr/bin/env bash
# Installs what is missing, builds Brindova and runs the whole test suite:
# once as built (the Debian package and its checks among it), then the
# package installed into a fresh Debian 12 root, once under AddressSanitizer
# + UndefinedBehaviorSanitizer, and the concurrency tests under
# ThreadSanitizer. Any failure or sanitizer
# report ends the run with a non-zero status.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test
jobs=$(nproc)

configure() { # DIR [CMAKE ARGS...]
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DBRINDOVA_WERROR=ON "$@" >/dev/null
}

echo "== Build and tests"
configure build -DBRINDOVA_BUILD_TESTS=ON -DBRINDOVA_BUILD_BENCH=ON
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

echo "== The Debian package, installed into a fresh Debian 12 root"
rm -rf build/package
(cd build && cpack -G DEB -B package >/dev/null)
scripts/try-package.sh build/package/brindova_*_amd64.deb

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DBRINDOVA_SANITIZE=address,undefined \
    -DBRINDOVA_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan -j "$jobs" --output-on-failure

echo "== ThreadSanitizer: concurrency tests"
configure build-tsan -DCMAKE_BUILD_TYPE=Debug -DBRINDOVA_SANITIZE=thread \
    -DBRINDOVA_BUILD_APP=OFF -DBRINDOVA_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs"
ctest --test-dir build-tsan -L concurrency --output-on-failure

echo "== Fuzz targets (libFuzzer under clang), seeds replayed"
CC=clang CXX=clang++ configure build-fuzz -DCMAKE_BUILD_TYPE=Debug -DBRINDOVA_BUILD_FUZZ=ON \
    -DBRINDOVA_BUILD_APP=OFF -DBRINDOVA_BUILD_BENCH=OFF -DBRINDOVA_BUILD_TESTS=OFF
cmake --build build-fuzz -j "$jobs"
ctest --test-dir build-fuzz -L fuzz --output-on-failure

echo "== All test runs passed"
