#!/usr/bin/env bash
# The window's layout tests under Wine on a 192 DPI screen: the window and its margins grow with the DPI,
# and nothing is clipped.
# Usage: windows-hidpi-test.sh [zelvo_window_tests.exe]
set -euo pipefail
# shellcheck source=scripts/windows-env.sh
source "$(dirname "$0")/windows-env.sh"

exe="${1:-$zelvo_windows_build/tests/app/zelvo_window_tests.exe}"
[ -f "$exe" ] || { echo "windows-hidpi-test: $exe not found" >&2; exit 1; }
# A prefix of its own, kept at 192 DPI.
export WINEPREFIX="${ZELVO_HIDPI_WINEPREFIX:-$zelvo_cache/wine-192dpi}"

trap 'zelvo_stop_wineserver; zelvo_stop_xvfb' EXIT
zelvo_start_xvfb 2400x1800x24
zelvo_start_wineserver
zelvo_leave_windows_unmanaged
zelvo_set_wine_dpi 192
"$zelvo_root/scripts/wine-run.sh" "$exe" --gtest_filter='*WindowLayoutTest*:*WindowShapeTest*:*WindowMarginTest*'
