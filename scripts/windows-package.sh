#!/usr/bin/env bash
# Builds the Windows packages from the cross build (scripts/windows-build.sh, Release): the per-user installer
# (makensis) and the portable zip with both programs and a read-me. Prints the paths of both.
set -euo pipefail
source "$(dirname "$0")/windows-env.sh"

programs="$zelvo_windows_build/app"
if [ ! -f "$programs/zelvo-configurator.exe" ] || [ ! -f "$programs/zelvo-cli.exe" ]; then
  bash "$zelvo_root/scripts/windows-build.sh"
fi
# shellcheck disable=SC1091
source "$zelvo_windows_build/generated/packages.env"
mkdir -p "$(dirname "$zelvo_installer")"

makensis -V2 "$zelvo_windows_build/generated/installer.nsi"

staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT
cp "$programs/zelvo-configurator.exe" "$programs/zelvo-cli.exe" "$zelvo_windows_build/generated/README.txt" \
  "$staging/"
rm -f "$zelvo_portable_zip"
(cd "$staging" && zip -q -X "$zelvo_portable_zip" zelvo-configurator.exe zelvo-cli.exe README.txt)

echo "$zelvo_installer"
echo "$zelvo_portable_zip"
