#!/usr/bin/env bash
# shellcheck disable=SC2154  # zelvo_installer, zelvo_version and the rest come from the generated packages.env
# Builds the Windows packages from the cross build (scripts/windows-build.sh, Release): the per-user installer
# (makensis) and the portable zip with both programs and a read-me in one folder. Both hold stripped copies of
# the programs. Prints the paths of both.
set -euo pipefail
# shellcheck source=scripts/windows-env.sh
source "$(dirname "$0")/windows-env.sh"

programs="$zelvo_windows_build/app"
if [ ! -f "$programs/zelvo-configurator.exe" ] || [ ! -f "$programs/zelvo-cli.exe" ]; then
  bash "$zelvo_root/scripts/windows-build.sh"
fi
# shellcheck disable=SC1091
source "$zelvo_windows_build/generated/packages.env"
mkdir -p "$(dirname "$zelvo_installer")" "$zelvo_programs_dir"

for program in zelvo-configurator.exe zelvo-cli.exe; do
  "$zelvo_strip" --strip-all -o "$zelvo_programs_dir/$program" "$programs/$program"
done

# The script is UTF-8 (German pages); any warning, such as a missing language string, fails the build.
makensis -V2 -WX -INPUTCHARSET UTF8 "$zelvo_windows_build/generated/installer.nsi"

# Unpacked where the user chooses, the zip makes one folder instead of scattering three files.
folder="zelvo-configurator-$zelvo_version"
staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT
mkdir "$staging/$folder"
cp "$zelvo_programs_dir/zelvo-configurator.exe" "$zelvo_programs_dir/zelvo-cli.exe" "$zelvo_readme" \
  "$staging/$folder/"
rm -f "$zelvo_portable_zip"
(cd "$staging" && zip -q -X -r "$zelvo_portable_zip" "$folder")

echo "$zelvo_installer"
echo "$zelvo_portable_zip"
