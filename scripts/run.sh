#!/usr/bin/env bash
# Builds and starts the configurator on simulated foot switches (the demo): the real window over
# emulated devices, plus a "Simulated devices" window to press pedals and plug devices in and out.
# `scripts/run.sh --real` starts the plain configurator on the devices actually attached.
# Installs only what building the programs needs (scripts/install-deps.sh --demo); a new build tree leaves the
# tests out, which scripts/test.sh switches on in the same tree.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELVO_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh" --demo
tests=()
[ -f "$build/CMakeCache.txt" ] || tests=(-DZELVO_BUILD_TESTS=OFF)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug "${tests[@]}" >/dev/null
target=zelvo-configurator-demo
[ "${1:-}" = "--real" ] && target=zelvo-configurator
cmake --build "$build" -j2 --target "$target"
# Without a session bus (a virtual X server, a remote shell), GLib would start one for the display, and the
# accessibility bus and dconf with it, all of which outlive the window. A bus of the program's own ends with it.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  exec dbus-run-session -- "$build/app/$target"
fi
exec "$build/app/$target"
