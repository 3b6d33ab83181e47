#!/usr/bin/env bash
# Builds the program as a package is built: Release (optimised, assertions off, Debian's hardening flags) with
# warnings as errors, which catches what only the optimiser's analysis sees. The tests run in the Debug and
# sanitizer builds, not here; the tree (ZELVO_RELEASE_BUILD_DIR, default build-release) is the one packaging
# takes its binaries from.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELVO_RELEASE_BUILD_DIR:-$root/build-release}"

started=$(date +%s)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELVO_BUILD_TESTS=OFF -DZELVO_DEBIAN_HARDENING=ON >/dev/null
cmake --build "$build" -j2
echo "Release build with warnings as errors: ok in $(( $(date +%s) - started )) s ($build)"
