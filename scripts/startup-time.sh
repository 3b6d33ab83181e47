#!/usr/bin/env bash
# How long the configurator takes to put its window on the screen, against the least a wxWidgets program does
# (tests/app/startup/minimal_frame.cpp): from process start to the X server's MapNotify of the window, measured
# from outside by tests/app/startup/map_watch.c, on a private Xvfb. The two start in turn, RUNS times each
# (default 11); the medians, the processor time until then, and the ratio are printed. Not part of the test
# command: timings on a shared machine say little one by one.
#
#   scripts/startup-time.sh [RUNS]     (builds the configurator first: Release, in build-startup)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-startup"
runs="${1:-11}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target zelvo-configurator >/dev/null
work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck disable=SC2046  # the flags are words
gcc -O2 -o "$work/map_watch" "$root/tests/app/startup/map_watch.c" $(pkg-config --cflags --libs xcb)
# shellcheck disable=SC2046
g++ -O2 -o "$work/minimal_frame" "$root/tests/app/startup/minimal_frame.cpp" $(wx-config --cxxflags --libs core,base)

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=":$(tr -d '\n' <"$work/display")"
export DISPLAY ZELVO_LANGUAGE=en

for _ in $(seq 1 "$runs"); do
  "$work/map_watch" "$work/minimal_frame" >>"$work/minimal.txt"
  "$work/map_watch" "$build/app/zelvo-configurator" >>"$work/configurator.txt" 2>/dev/null
done
median() { sort -n -k"$2" "$1" | awk -v k="$2" '{ v[NR] = $k } END { print v[int((NR + 1) / 2)] }'; }
minimal="$(median "$work/minimal.txt" 1)"
configurator="$(median "$work/configurator.txt" 1)"
echo "minimal wx frame:   mapped after $minimal ms, $(median "$work/minimal.txt" 2) ms of processor time"
echo "zelvo-configurator: mapped after $configurator ms, $(median "$work/configurator.txt" 2) ms of processor time"
awk -v a="$configurator" -v b="$minimal" 'BEGIN { printf "ratio: %.2f (median of %d starts each)\n", a / b, '"$runs"' }'
