#!/usr/bin/env bash
# Redoes the screenshots in docs/: the demo (real window over emulated foot switches, real pacing) on a
# virtual X server, driven with xdotool, captured with ImageMagick's import.
#   scripts/screenshots.sh            (builds the demo in build-app first)
#   scripts/screenshots.sh --dark     only the dark-theme picture
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELVO_BUILD_DIR:-$root/build-app}"
out="$root/docs"

cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j2 --target zelvo-configurator-demo >/dev/null
mkdir -p "$out"

if [ -z "${ZELVO_SCREENSHOTS_INNER:-}" ]; then
  ZELVO_SCREENSHOTS_INNER=1 exec xvfb-run -a -s "-screen 0 1600x900x24 -noreset" "$0" "$@"
fi

# Grabs the configurator window (and whatever lies on top of it, such as its message boxes).
shoot() {
  local name="$1" geometry
  geometry=$(xdotool getwindowgeometry --shell "$frame" | tr '\n' ' ')
  eval "$geometry"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/$name.png"
  echo "wrote docs/$name.png"
}

wait_for_window() {
  local name="$1" id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -1) && [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "no window named '$name'" >&2; exit 1; }
  echo "$id"
}

click_at() {  # window x y
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

run_demo() {
  local lang="$1" title="$2"
  ZELVO_LANGUAGE="$lang" "$build/app/zelvo-configurator-demo" &
  demo=$!
  frame=$(wait_for_window "^$title 2026")
  devices=$(wait_for_window "^(Simulated devices|Nachgebildete Geräte)$")
  sleep 1
}

stop_demo() {
  kill "$demo" 2>/dev/null || true
  wait "$demo" 2>/dev/null || true
}

# English on GTK's dark theme: the older device's red row, and a pedal held down, whose row is highlighted and
# whose combination shows in the Check area.
dark_shot() {
  GTK_THEME=Adwaita:dark run_demo en "zelvo Configurator"
  xdotool mousemove --window "$devices" 66 120 mousedown 1
  sleep 0.3
  shoot dark-en
  xdotool mouseup 1
  stop_demo
}

dark_shot
[ "${1:-}" = "--dark" ] && exit 0

# German: idle with the three emulated devices listed.
run_demo de "zelvo Konfigurator"
shoot idle-de
stop_demo

# English: idle (and the demo's own window), then a full run, then a pedal press.
run_demo en "zelvo Configurator"
shoot idle-en
import -window "$devices" "$out/demo-simulated-devices.png"
echo "wrote docs/demo-simulated-devices.png"

eval "$(xdotool getwindowgeometry --shell "$frame")"
click_at "$frame" 97 132           # Ctrl
click_at "$frame" 700 135          # the "On press" key field
xdotool key F5
sleep 0.3
click_at "$frame" 630 $((HEIGHT - 30))   # Program
sleep 4
shoot run-countdown-en

dialog=""
for _ in $(seq 300); do
  dialog=$(xdotool search --onlyvisible --name "^zelvo Configurator$" 2>/dev/null | head -1) && [ -n "$dialog" ] && break
  sleep 0.1
done
sleep 0.5
shoot run-summary-en
eval "$(xdotool getwindowgeometry --shell "$dialog")"
click_at "$dialog" $((WIDTH / 2)) $((HEIGHT - 20))   # OK
sleep 1
shoot run-verdicts-en

xdotool mousemove --window "$devices" 66 120 mousedown 1
sleep 0.3
xdotool mouseup 1
sleep 0.3
shoot check-en
stop_demo
