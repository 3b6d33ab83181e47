#!/usr/bin/env bash
# Builds the packages a user installs, from a Release build with warnings as errors and, for the .deb,
# Debian's hardening flags:
#   scripts/package.sh            the Debian package, build-release/zelvo-configurator_<version>_amd64.deb
#   scripts/package.sh --windows  also the Windows installer and portable zip (build-windows/packages/)
# The last line of the output names the Debian package.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELVO_RELEASE_BUILD_DIR:-$root/build-release}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELVO_DEBIAN_HARDENING=ON >/dev/null
cmake --build "$build" -j"${ZELVO_JOBS:-2}" --target zelvo-configurator zelvo-cli
(cd "$build" && cpack -G DEB >/dev/null)
version="$(sed -n 's/^#define ZELVO_VERSION "\(.*\)"$/\1/p' "$build/generated/zelvo_version.h")"

if [ "${1:-}" = "--windows" ]; then
  bash "$root/scripts/windows-package.sh"
fi
echo "$build/zelvo-configurator_${version}_amd64.deb"
