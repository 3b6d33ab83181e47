#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs all tests:
# the Linux build (window tests under a virtual X server), the Release build, the Linux tests again under
# AddressSanitizer and UBSan, the fuzz targets, then the Windows cross-build under Wine.
# ZELVO_SKIP_WINDOWS=1 leaves out the Windows part (the first run builds wxMSW once, ~10 min, then cached).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELVO_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh" $([ "${ZELVO_SKIP_WINDOWS:-0}" = 1 ] && echo --linux-only)

# Every tree below (Debug, Release, sanitizers, fuzzers, Windows) compiles much the same sources: a compiler
# cache keyed on paths relative to the checkout lets a later run, or another checkout, reuse the objects.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zelvo/ccache}" CCACHE_BASEDIR="$root"
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j2
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$build" --output-on-failure
bash "$root/scripts/wayland-smoke.sh" "$build"
bash "$root/scripts/kernel-test.sh" "$build"
bash "$root/scripts/release-build.sh"
bash "$root/scripts/sanitize-test.sh"
bash "$root/scripts/fuzz.sh"

if [ "${ZELVO_SKIP_WINDOWS:-0}" != 1 ]; then
  bash "$root/scripts/windows-test.sh"
fi
bash "$root/scripts/package-test.sh"
