#!/usr/bin/env bash
# Starts the configurator window as a native Wayland client under Weston's headless backend with a German layout,
# and checks that it opens and labels the Z key (right of T) "z". DISPLAY is unset, so the label can only come
# from the toolkit's Wayland keymap; an X keyboard map would give nothing and the window would show the US "y".
# Weston 10's headless backend has no seat, so no keymap reaches the client (GDK then assumes a US one) and the
# label is only reported there; a compositor with a keyboard (ZELVO_WESTON_BACKEND=x11-backend.so under an X
# server whose layout is German) gets the full check.
#   scripts/wayland-smoke.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-${ZELVO_BUILD_DIR:-$root/build}}"
cmake --build "$build" --target zelvo_wayland_smoke -j2 >/dev/null

work="$(mktemp -d)"
chmod 700 "$work"
weston_pid=""
cleanup() {
  if [ -n "$weston_pid" ]; then kill "$weston_pid" 2>/dev/null || true; wait "$weston_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/weston.ini" <<'INI'
[core]
idle-time=0

[keyboard]
keymap_layout=de
INI

socket="zelvo-smoke-$$"
XDG_RUNTIME_DIR="$work" weston --backend="${ZELVO_WESTON_BACKEND:-headless-backend.so}" --socket="$socket" --config="$work/weston.ini" \
  >"$work/weston.log" 2>&1 &
weston_pid=$!
# The compositor is ready once its socket exists.
for _ in $(seq 300); do
  [ -S "$work/$socket" ] && break
  kill -0 "$weston_pid" 2>/dev/null || { cat "$work/weston.log" >&2; echo "weston ended early" >&2; exit 1; }
  sleep 0.1
done
[ -S "$work/$socket" ] || { cat "$work/weston.log" >&2; echo "weston did not open $socket" >&2; exit 1; }

env -u DISPLAY XDG_RUNTIME_DIR="$work" WAYLAND_DISPLAY="$socket" GDK_BACKEND=wayland \
  timeout 120 "$build/tests/app/zelvo_wayland_smoke" 2> >(grep -v -e "gdk_seat_get_" -e "gdk_device_get_window_at_position" -e '^$' >&2)
