#!/usr/bin/env bash
# The Windows packages as a user meets them, under Wine in a prefix of their own: the installer runs silently,
# puts the programs, the shortcut and the uninstall entry in place, the installed configurator opens its
# window, the installed zelvo-cli.exe lists the emulated devices, and the silent uninstall leaves nothing.
# The portable zip holds both programs and the read-me. Exits non-zero at the first thing that is wrong.
set -euo pipefail
source "$(dirname "$0")/windows-env.sh"

export WINEPREFIX="${ZELVO_INSTALLER_WINEPREFIX:-$zelvo_cache/wine-installer}"
# shellcheck disable=SC1091
source "$zelvo_windows_build/generated/packages.env"
[ -f "$zelvo_installer" ] || { echo "installer-test: $zelvo_installer not found" >&2; exit 1; }

fail() { echo "installer-test: FAILED: $*" >&2; exit 1; }
ok() { echo "installer-test: ok: $*"; }

cleanup() { zelvo_stop_wineserver; zelvo_stop_xvfb; }
trap cleanup EXIT
# The installed window is also started on a 192 DPI screen below (windows-smoke.sh), inside this prefix's
# Wine server, which keeps the screen it first met: that screen must fit a window twice its usual size.
zelvo_start_xvfb 2400x1800x24
zelvo_start_wineserver

key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\zelvo-configurator'
windows_path() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
registry_value() { wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^  */, ""); print }'; }

# A stale installation from an earlier run would hide what this one does.
wine reg delete "$key" /f >/dev/null 2>&1 || true
install_dir="$(winepath -u "$(windows_path LOCALAPPDATA)\\Programs\\zelvo Configurator")"
shortcut="$(winepath -u "$(windows_path APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs")/zelvo Configurator.lnk"
rm -rf "$install_dir" "$shortcut"

wine "$zelvo_installer" /S </dev/null >/dev/null 2>&1 || fail "the installer exited with status $?"
for file in zelvo-configurator.exe zelvo-cli.exe README.txt uninstall.exe; do
  [ -f "$install_dir/$file" ] || fail "$install_dir/$file is missing"
done
[ -f "$shortcut" ] || fail "no Start-menu shortcut $shortcut"
ok "installed into $install_dir with its Start-menu shortcut"

declare -A expected=(
  [DisplayName]="zelvo Configurator"
  [DisplayVersion]="$zelvo_version"
  [Publisher]="zelvo"
)
for name in "${!expected[@]}"; do
  value="$(registry_value "$name")"
  [ "$value" = "${expected[$name]}" ] || fail "uninstall entry $name is \"$value\", not \"${expected[$name]}\""
done
case "$(registry_value DisplayIcon)" in
  *'\zelvo-configurator.exe,0') ;;
  *) fail "uninstall entry DisplayIcon is \"$(registry_value DisplayIcon)\"" ;;
esac
case "$(registry_value UninstallString)" in
  *'\uninstall.exe"') ;;
  *) fail "uninstall entry UninstallString is \"$(registry_value UninstallString)\"" ;;
esac
ok "uninstall entry under HKCU with name, version, publisher, icon"

# The installed programs: the window with its title, the command line over the emulated devices.
ZELVO_SMOKE_WINEPREFIX="$WINEPREFIX" bash "$zelvo_root/scripts/windows-smoke.sh" \
  "$install_dir/zelvo-configurator.exe" "$zelvo_windows_build/installer-smoke"
zelvo_start_wineserver
listing="$(ZELVO_LANGUAGE=en wine "$install_dir/zelvo-cli.exe" --simulated list 2>&1 | tr -d '\r')" ||
  fail "zelvo-cli.exe --simulated list exited with status $?: $listing"
for serial in 4711 815; do
  grep -q "(serial $serial): programmable" <<<"$listing" || fail "zelvo-cli.exe list lacks device $serial: $listing"
done
grep -q "Not supported - made before 2014" <<<"$listing" || fail "zelvo-cli.exe list lacks the older device"
ok "installed zelvo-cli.exe --simulated list shows the three emulated devices"

# The uninstaller copies itself away and returns at once; wait until it has finished.
wine "$install_dir/uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the uninstaller exited with status $?"
for _ in $(seq 1 120); do
  [ ! -e "$install_dir" ] && [ ! -e "$shortcut" ] && [ -z "$(registry_value DisplayName)" ] && break
  sleep 0.5
done
[ ! -e "$install_dir" ] || fail "left behind: $(find "$install_dir" | tr '\n' ' ')"
[ ! -e "$shortcut" ] || fail "left behind: $shortcut"
if wine reg query "$key" >/dev/null 2>&1; then fail "left behind: the uninstall entry $key"; fi
ok "silent uninstall left no file, shortcut or registry entry"

listed="$(unzip -Z1 "$zelvo_portable_zip" | sort | tr '\n' ' ')"
[ "$listed" = "README.txt zelvo-cli.exe zelvo-configurator.exe " ] || fail "portable zip holds: $listed"
ok "portable zip holds both programs and the read-me"
