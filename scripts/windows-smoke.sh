#!/usr/bin/env bash
# Starts the Windows configurator under Wine on a private X server, once in English and once in German,
# checks that its main window appears with the right title and saves a screenshot of each; then the same on
# a 192 DPI screen, where the window must come up at twice its size.
# Usage: windows-smoke.sh [program.exe] [screenshot folder]
set -euo pipefail
# shellcheck source=scripts/windows-env.sh
source "$(dirname "$0")/windows-env.sh"

exe="${1:-$zelvo_windows_build/app/zelvo-configurator.exe}"
shots="${2:-$zelvo_windows_build/smoke}"
# A prefix of its own: the tests' Wine server keeps running meanwhile.
export WINEPREFIX="${ZELVO_SMOKE_WINEPREFIX:-$zelvo_cache/wine-smoke}"
mkdir -p "$shots"
[ -f "$exe" ] || { echo "windows-smoke: $exe not found" >&2; exit 1; }
version="$(sed -n 's/^#define ZELVO_VERSION "\(.*\)"$/\1/p' "$zelvo_windows_build/generated/zelvo_version.h")"
[ -n "$version" ] || { echo "windows-smoke: no version in $zelvo_windows_build/generated/zelvo_version.h" >&2; exit 1; }

app_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
  zelvo_stop_wineserver
  zelvo_stop_xvfb
}
trap cleanup EXIT

zelvo_start_xvfb 2400x1800x24  # room for the window at 192 DPI
zelvo_start_wineserver

# Starts the program with ZELVO_LANGUAGE=$1, waits for a window titled $2, saves $3, ends the program.
check_window() {
  local language="$1" title="$2" shot="$3" window=""
  ZELVO_LANGUAGE="$language" wine "$exe" >/dev/null 2>&1 &
  app_pid=$!
  for _ in $(seq 1 120); do
    window="$(xdotool search --name "^${title//./\\.}\$" 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    if ! kill -0 "$app_pid" 2>/dev/null; then break; fi
    sleep 0.5
  done
  if [ -z "$window" ]; then
    echo "windows-smoke: FAILED: no window \"$title\" (ZELVO_LANGUAGE=$language)" >&2
    return 1
  fi
  sleep 2  # first paint
  import -window "$window" "$shot"
  window_width="$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')"
  echo "windows-smoke: ok: \"$title\" (ZELVO_LANGUAGE=$language), ${window_width} pixels wide, screenshot $shot"
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}

zelvo_set_wine_dpi 96
check_window en "zelvo Configurator $version" "$shots/windows-wine-en.png"
check_window de "zelvo Konfigurator $version" "$shots/windows-wine-de.png"

width_at_96="$window_width"

# The window's sizes are device-independent pixels: at 192 DPI it is about twice as wide as at 96 DPI.
zelvo_set_wine_dpi 192
for language in en de; do
  title="zelvo Configurator $version"
  [ "$language" = de ] && title="zelvo Konfigurator $version"
  check_window "$language" "$title" "$shots/windows-wine-192dpi-$language.png"
  if [ $(( ${window_width:-0} * 10 )) -lt $(( width_at_96 * 19 )) ]; then
    echo "windows-smoke: FAILED: at 192 DPI the window is ${window_width:-?} pixels wide, at 96 DPI $width_at_96" >&2
    zelvo_set_wine_dpi 96
    exit 1
  fi
done
zelvo_set_wine_dpi 96
