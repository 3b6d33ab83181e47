#!/usr/bin/env bash
# Starts the configurator window as a native Wayland client under Weston with a German keyboard layout, and checks
# that it opens and labels the Z key (right of T) "z". The client sees DISPLAY unset, so the label can only come
# from the toolkit's Wayland keymap; the US one that GDK assumes before a keymap arrives would give "y".
# Weston runs on its X11 backend inside a private Xvfb, because its headless backend has no seat and so sends no
# keymap; the X11 backend hands its clients the X server's layout, which setxkbmap makes German.
#   scripts/wayland-smoke.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-${ZELVO_BUILD_DIR:-$root/build}}"
cmake --build "$build" --target zelvo_wayland_smoke -j2 >/dev/null

work="$(mktemp -d)"
chmod 700 "$work"
xvfb_pid=""
weston_pid=""
cleanup() {
  for pid in "$weston_pid" "$xvfb_pid"; do
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 30 s until the test in the remaining arguments holds; a server that ends first shows its log.
wait_for_server() {  # wait_for_server <pid> <log> <name> <test...>
  for _ in $(seq 300); do
    "${@:4}" && return 0
    kill -0 "$1" 2>/dev/null || { cat "$2" >&2; echo "$3 ended early" >&2; exit 1; }
    sleep 0.1
  done
  "${@:4}" || { cat "$2" >&2; echo "$3 did not start" >&2; exit 1; }
}

# -noreset: an X server resets its keyboard map to the default when its last client leaves, which setxkbmap is.
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for_server "$xvfb_pid" "$work/xvfb.log" Xvfb test -s "$work/display"
display_number=$(cat "$work/display")
export DISPLAY=":${display_number%%[^0-9]*}"
setxkbmap -layout de

cat >"$work/weston.ini" <<'INI'
[core]
idle-time=0
INI

socket="zelvo-smoke-$$"
XDG_RUNTIME_DIR="$work" weston --backend=x11-backend.so --use-pixman --socket="$socket" --config="$work/weston.ini" \
  >"$work/weston.log" 2>&1 &
weston_pid=$!
# The compositor is ready once its socket exists.
wait_for_server "$weston_pid" "$work/weston.log" weston test -S "$work/$socket"

env -u DISPLAY XDG_RUNTIME_DIR="$work" WAYLAND_DISPLAY="$socket" GDK_BACKEND=wayland \
  timeout 120 "$build/tests/app/zelvo_wayland_smoke" 2> >(grep -v -e "gdk_seat_get_" -e "gdk_device_get_window_at_position" -e '^$' >&2)
