#!/usr/bin/env bash
# shellcheck disable=SC2154  # zelvo_installer, zelvo_version and the rest come from the generated packages.env
# Builds the Windows packages from the cross build (scripts/windows-build.sh, Release): the per-user installer
# (makensis) and the portable zip with both programs and a read-me in one folder. Both hold stripped copies of
# the programs. Prints the paths of both.
# They come out the same, byte for byte, from every build of one commit: the files inside carry the commit's
# time (SOURCE_DATE_EPOCH, else the commit's own), fixed permissions, and the zip lists them in sorted order.
# With ZELVO_SIGN_PKCS12 (and ZELVO_SIGN_PASSWORD, ZELVO_SIGN_TIMESTAMP_URL; see scripts/windows-sign.sh) the
# programs, the installer and its uninstaller are Authenticode-signed; a signed build is not reproducible, the
# unsigned one is. ZELVO_WINDOWS_PACKAGES_OUT puts the packages (and the signed uninstaller, for checking) into
# another folder.
set -euo pipefail
# shellcheck source=scripts/windows-env.sh
source "$(dirname "$0")/windows-env.sh"

programs="$zelvo_windows_build/app"
if [ ! -f "$programs/zelvo-configurator.exe" ] || [ ! -f "$programs/zelvo-cli.exe" ]; then
  bash "$zelvo_root/scripts/windows-build.sh"
fi
# shellcheck disable=SC1091
source "$zelvo_windows_build/generated/packages.env"
if [ -n "${ZELVO_WINDOWS_PACKAGES_OUT:-}" ]; then
  zelvo_programs_dir="$ZELVO_WINDOWS_PACKAGES_OUT/programs"
  zelvo_installer="$ZELVO_WINDOWS_PACKAGES_OUT/$(basename "$zelvo_installer")"
  zelvo_portable_zip="$ZELVO_WINDOWS_PACKAGES_OUT/$(basename "$zelvo_portable_zip")"
fi
mkdir -p "$(dirname "$zelvo_installer")" "$zelvo_programs_dir"
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git -C "$zelvo_root" log -1 --format=%ct 2>/dev/null ||
    dpkg-parsechangelog -l "$zelvo_root/debian/changelog" -S Timestamp)"
fi
export SOURCE_DATE_EPOCH
stamp() { touch --no-dereference --date="@$SOURCE_DATE_EPOCH" "$@"; }

for program in zelvo-configurator.exe zelvo-cli.exe; do
  "$zelvo_strip" --strip-all -o "$zelvo_programs_dir/$program" "$programs/$program"
done
signing=()
if [ -n "${ZELVO_SIGN_PKCS12:-}" ]; then
  bash "$zelvo_root/scripts/windows-sign.sh" "$zelvo_programs_dir/zelvo-configurator.exe" "$zelvo_programs_dir/zelvo-cli.exe"
  # makensis signs the uninstaller before it packs it, and the installer once it is written.
  signed_uninstaller="$(dirname "$zelvo_installer")/signed-uninstaller.exe"
  signing=("-DSIGN=bash \"$zelvo_root/scripts/windows-sign.sh\"" "-DSIGNED_UNINSTALLER=$signed_uninstaller")
fi
chmod 0644 "$zelvo_programs_dir"/*.exe
stamp "$zelvo_programs_dir"/*.exe

# The script is UTF-8 (German pages); any warning, such as a missing language string, fails the build.
readme="$(mktemp -d)/README.txt"
trap 'rm -rf "$(dirname "$readme")"' EXIT
install -m 0644 "$zelvo_readme" "$readme"
stamp "$readme"
makensis -V2 -WX -INPUTCHARSET UTF8 -DPROGRAMS_DIR="$zelvo_programs_dir" -DREADME="$readme" \
  -DOUTFILE="$zelvo_installer" "${signing[@]}" "$zelvo_windows_build/generated/installer.nsi"

# Unpacked where the user chooses, the zip makes one folder instead of scattering three files.
folder="zelvo-configurator-$zelvo_version"
staging="$(dirname "$readme")/zip"
mkdir -p "$staging/$folder"
cp -p "$zelvo_programs_dir/zelvo-configurator.exe" "$zelvo_programs_dir/zelvo-cli.exe" "$readme" "$staging/$folder/"
chmod 0755 "$staging/$folder"
stamp "$staging/$folder"
rm -f "$zelvo_portable_zip"
# Names given in sorted order, times in UTC (a zip stores local time), no extra fields (owner, other times).
(cd "$staging" && find "$folder" | LC_ALL=C sort | TZ=UTC zip -q -X -@ "$zelvo_portable_zip")

echo "$zelvo_installer"
echo "$zelvo_portable_zip"
