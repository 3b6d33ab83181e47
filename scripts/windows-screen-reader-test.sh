#!/usr/bin/env bash
# The Windows window as a screen reader reads it: the demo under Wine on a private X server, driven by
# keyboard, read over MSAA by a second Windows program (msaa_reader.exe), in English and German.
# Usage: windows-screen-reader-test.sh [languages...]   (default: en de)
set -euo pipefail
# shellcheck source=scripts/windows-env.sh
source "$(dirname "$0")/windows-env.sh"

demo="$zelvo_windows_build/app/zelvo-configurator-demo.exe"
reader="$zelvo_windows_build/tests/app/msaa_reader.exe"
for exe in "$demo" "$reader"; do
  [ -f "$exe" ] || { echo "windows-screen-reader-test: $exe not found (scripts/windows-build.sh)" >&2; exit 1; }
done
# A prefix of its own, at 96 DPI: the tests' Wine server keeps running meanwhile. One per work tree: the
# reader finds windows by title among all of its Wine server's windows, and a run that ends stops that server,
# so two work trees' runs in one prefix read each other's configurators and end each other's. Runs of one
# work tree wait for each other.
export WINEPREFIX="${ZELVO_SCREEN_READER_WINEPREFIX:-$zelvo_cache/wine-screen-reader-$(printf %s "$zelvo_root" | md5sum | cut -c1-8)}"
mkdir -p "$WINEPREFIX"
exec 9>"$WINEPREFIX.lock"
flock 9

trap 'zelvo_stop_wineserver; zelvo_stop_xvfb' EXIT
zelvo_start_xvfb 1600x1200x24  # the demo's device window sits to the right of the configurator
zelvo_start_wineserver
zelvo_set_wine_dpi 96
python3 "$zelvo_root/tests/app/msaa_walk_test.py" "$demo" "$reader" "$@"
