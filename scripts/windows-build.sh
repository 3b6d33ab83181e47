#!/usr/bin/env bash
# Cross-builds the Windows programs and their tests with mingw-w64 against the cached static wxMSW.
# Output: build-windows/app/zelvo-configurator.exe (and the demo), the test programs under build-windows/tests.
set -euo pipefail
# shellcheck source=scripts/windows-env.sh
source "$(dirname "$0")/windows-env.sh"

wx_prefix="$("$zelvo_root/scripts/build-wxmsw.sh" | tail -n 1)"

# Test discovery runs the test programs through Wine while building.
zelvo_start_wineserver

cmake -S "$zelvo_root" -B "$zelvo_windows_build" \
  -DCMAKE_TOOLCHAIN_FILE="$zelvo_root/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DwxWidgets_CONFIG_EXECUTABLE="$wx_prefix/bin/wx-config" >/dev/null
cmake --build "$zelvo_windows_build" -j"${ZELVO_JOBS:-2}"
