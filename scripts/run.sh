#!/usr/bin/env bash
# Builds and starts the configurator on simulated foot switches (the demo): the real window over
# emulated devices, plus a "Simulated devices" window to press pedals and plug devices in and out.
# `scripts/run.sh --real` starts the plain configurator on the devices actually attached.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELVO_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh" --linux-only
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug >/dev/null
target=zelvo-configurator-demo
[ "${1:-}" = "--real" ] && target=zelvo-configurator
cmake --build "$build" -j2 --target "$target"
exec "$build/app/$target"
