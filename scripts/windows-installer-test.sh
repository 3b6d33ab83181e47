#!/usr/bin/env bash
# shellcheck disable=SC2154  # zelvo_installer, zelvo_version and the rest come from the generated packages.env
# The Windows packages as a user meets them, under Wine in a prefix of their own. The installer runs silently:
# a German install of an older release, the upgrade to this one, a reinstall; each keeps the folder and leaves
# exactly one Start-menu shortcut and an uninstall entry of the right version. The installed configurator opens
# its window, the installed zelvo-cli.exe lists the emulated devices and leaves the console's code page as it
# found it. While a program runs from the install folder, setup and uninstall stop before they touch anything:
# silently with exit status 2, interactively after asking to close it. An uninstall that cannot delete a file
# keeps the uninstall entry. The silent uninstall leaves nothing.
# The portable zip holds both programs and the read-me in one folder. Exits non-zero at the first fault.
set -euo pipefail
# shellcheck source=scripts/windows-env.sh
source "$(dirname "$0")/windows-env.sh"

export WINEPREFIX="${ZELVO_INSTALLER_WINEPREFIX:-$zelvo_cache/wine-installer}"
# The installer and Wine take the user's language from the locale: English, unless a case asks for German.
export LC_ALL=C.UTF-8 LANG=C.UTF-8
unset LANGUAGE
# shellcheck disable=SC1091
source "$zelvo_windows_build/generated/packages.env"
[ -f "$zelvo_installer" ] || { echo "installer-test: $zelvo_installer not found" >&2; exit 1; }

fail() { echo "installer-test: FAILED: $*" >&2; exit 1; }
ok() { echo "installer-test: ok: $*"; }

scratch="$(mktemp -d)"
program_pid=""
stop_program() {
  if [ -n "$program_pid" ]; then
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  program_pid=""
}
cleanup() { stop_program; zelvo_stop_wineserver; zelvo_stop_xvfb; rm -rf "$scratch"; }
trap cleanup EXIT
# The installed window is also started on a 192 DPI screen below (windows-smoke.sh), inside this prefix's
# Wine server, which keeps the screen it first met: that screen must fit a window twice its usual size.
zelvo_start_xvfb 2400x1800x24
zelvo_start_wineserver

key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\zelvo-configurator'
windows_path() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
registry_value() { wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^  */, ""); print }'; }

install_dir_windows="$(windows_path LOCALAPPDATA)\\Programs\\zelvo Configurator"
install_dir="$(winepath -u "$install_dir_windows")"
start_menu="$(winepath -u "$(windows_path APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs")"
shortcuts() { find "$start_menu" -maxdepth 1 -iname 'zelvo*.lnk' -printf '%f\n' 2>/dev/null | sort | tr '\n' '|'; }
readme_version() { head -n 1 "$install_dir/README.txt" | tr -d '\r' | awk '{ print $3 }'; }

# A stale installation from an earlier run would hide what this one does.
wine reg delete "$key" /f >/dev/null 2>&1 || true
rm -rf "$install_dir"
find "$start_menu" -maxdepth 1 -iname 'zelvo*.lnk' -delete 2>/dev/null || true

# The older release to upgrade from: this installer script and these programs, built as a lower version whose
# read-me names it, so that the upgrade shows in the uninstall entry and in the replaced read-me.
old_version="$(( ${zelvo_version%%.*} - 1 )).9.0"
old_installer="$scratch/zelvo-configurator-$old_version-setup.exe"
sed "s/${zelvo_version//./\\.}/$old_version/g" "$zelvo_readme" >"$scratch/README.txt"
makensis -V2 -WX -INPUTCHARSET UTF8 -DVERSION="$old_version" -DBUILD_NUMBER="$(( zelvo_build_number - 1 ))" \
  -DREADME="$scratch/README.txt" -DOUTFILE="$old_installer" "$zelvo_windows_build/generated/installer.nsi"

# Runs installer $1 with /S and any further arguments in locale $2; fails the test unless it exits with 0.
install_silently() {
  local installer="$1" locale="$2" status=0
  shift 2
  LC_ALL="$locale" wine "$installer" /S "$@" </dev/null >/dev/null 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "$(basename "$installer") /S $* (LC_ALL=$locale) exited with status $status"
}

# The installation as a user finds it: version $1 with the uninstall entry named $2.
check_installation() {
  local version="$1" name="$2" file
  for file in zelvo-configurator.exe zelvo-cli.exe README.txt uninstall.exe; do
    [ -f "$install_dir/$file" ] || fail "$install_dir/$file is missing"
  done
  [ "$(readme_version)" = "$version" ] || fail "the installed README.txt is of version $(readme_version), not $version"
  [ "$(shortcuts)" = "zelvo Configurator.lnk|" ] || fail "Start-menu shortcuts: $(shortcuts)"
  [ "$(registry_value DisplayVersion)" = "$version" ] || fail "DisplayVersion is \"$(registry_value DisplayVersion)\""
  [ "$(registry_value DisplayName)" = "$name" ] || fail "DisplayName is \"$(registry_value DisplayName)\""
  [ "$(registry_value InstallLocation)" = "$install_dir_windows" ] ||
    fail "InstallLocation is \"$(registry_value InstallLocation)\""
}

install_silently "$old_installer" de_DE.UTF-8
check_installation "$old_version" "zelvo Konfigurator"
ok "German install of release $old_version into $install_dir with one shortcut"
# Earlier installers named the shortcut in the install language and recorded that name in the entry;
# leave the German install as such an installer did, so that the upgrade has to clear it away.
mv "$start_menu/zelvo Configurator.lnk" "$start_menu/zelvo Konfigurator.lnk"
wine reg add "$key" /v ShortcutName /t REG_SZ /d "zelvo Konfigurator" /f >/dev/null 2>&1
install_silently "$zelvo_installer" C.UTF-8
check_installation "$zelvo_version" "zelvo Configurator"
[ -z "$(registry_value ShortcutName)" ] || fail "the upgrade kept the old ShortcutName entry"
ok "upgrade to $zelvo_version in English: same folder, files replaced, the German shortcut replaced by one"
elsewhere="$(winepath -u 'C:\zelvo-elsewhere')"
rm -rf "$elsewhere"
install_silently "$zelvo_installer" C.UTF-8 '/D=C:\zelvo-elsewhere'
check_installation "$zelvo_version" "zelvo Configurator"
[ ! -e "$elsewhere" ] || fail "the reinstall went to the folder given with /D"
ok "reinstall of $zelvo_version, even one that names another folder: same folder, one shortcut"

declare -A expected=([Publisher]="zelvo" [NoModify]="0x1" [NoRepair]="0x1")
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
estimated_kb="$(( $(registry_value EstimatedSize) ))"
actual_kb="$(du -sk --apparent-size "$install_dir" | cut -f 1)"
[ "$estimated_kb" -ge $(( actual_kb * 9 / 10 )) ] && [ "$estimated_kb" -le $(( actual_kb * 11 / 10 + 4 )) ] ||
  fail "EstimatedSize is $estimated_kb KB, the folder holds $actual_kb KB"
ok "uninstall entry with publisher, icon, uninstaller and its size ($estimated_kb KB)"

for program in zelvo-configurator.exe zelvo-cli.exe; do
  symbols="$(x86_64-w64-mingw32-nm "$install_dir/$program" 2>&1 || true)"
  [ "$symbols" = "x86_64-w64-mingw32-nm: $install_dir/$program: no symbols" ] || fail "$program is not stripped"
done
ok "both programs stripped"

# Explorer's Properties and Task Manager show the version block of the user's language.
resources() { x86_64-w64-mingw32-windres -J coff -i "$1" -O rc 2>/dev/null; }
# File $1 describes itself as $3 in the version block of language $2 (0409 English, 0407 German).
expect_description() {
  local block
  block="$(resources "$1" |
    awk -v block="BLOCK \"$2" 'index($0, block) { inside = 1 } inside && /END/ { inside = 0 } inside')"
  grep -q -F "VALUE \"FileDescription\", \"$3\"" <<<"$block" ||
    fail "$(basename "$1") lacks the description \"$3\" ($2)"
}
while IFS='|' read -r file language description; do
  expect_description "$file" "$language" "$description"
done <<EOF
$install_dir/zelvo-configurator.exe|0409|zelvo Configurator
$install_dir/zelvo-configurator.exe|0407|zelvo Konfigurator
$install_dir/zelvo-cli.exe|0409|zelvo Configurator command line
$install_dir/zelvo-cli.exe|0407|zelvo Konfigurator Kommandozeile
$zelvo_installer|0409|zelvo Configurator Setup
$zelvo_installer|0407|zelvo Konfigurator Setup
EOF
cli_resources="$(resources "$install_dir/zelvo-cli.exe")"
for kind in RT_GROUP_ICON RT_MANIFEST; do
  grep -q -F "/* $kind */" <<<"$cli_resources" || fail "zelvo-cli.exe has no $kind resource"
done
grep -a -q '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>' \
  "$zelvo_installer" || fail "the setup program does not declare itself DPI-aware"
ok "versions in English and German for both programs and the setup; zelvo-cli.exe with icon and manifest;" \
  "the setup DPI-aware"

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

# zelvo-cli switches the console to UTF-8 for its output; the commands after it must find the code page they
# had. A probe reads the console's output code page before and after, in one console: a pseudo-terminal, as
# without a terminal Wine gives its programs no console at all. (Wine draws blanks on a terminal by moving the
# cursor, so the probe prints none.)
cat >"$scratch/code_page.c" <<'EOF'
#include <stdio.h>
#include <windows.h>
int main(void) { printf("codepage=%u\n", GetConsoleOutputCP()); return 0; }
EOF
x86_64-w64-mingw32-gcc -o "$scratch/code_page.exe" "$scratch/code_page.c"
probe="$(winepath -w "$scratch/code_page.exe")"
printf '@chcp 850 >nul\r\n@"%s"\r\n@"%s\\zelvo-cli.exe" --version >nul\r\n@"%s"\r\n' \
  "$probe" "$install_dir_windows" "$probe" >"$scratch/code_page.bat"
code_pages="$(script -qec "wine cmd /c '$(winepath -w "$scratch/code_page.bat")'" /dev/null </dev/null |
  sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' | tr -d '\r' | grep -o 'codepage=[0-9]*' | tr '\n' '|' || true)"
[ "$code_pages" = "codepage=850|codepage=850|" ] ||
  fail "the console's code page before and after zelvo-cli: $code_pages"
ok "zelvo-cli leaves the console's code page as it found it"

# --- A program running from the install folder --------------------------------------------------------------

window_title="^zelvo Configurator ${zelvo_version//./\\.}\$"
# Prints the first window whose name matches $1 once there is one, or nothing after a minute or once the
# process $2 has ended.
wait_for_window() {
  local window=""
  for _ in $(seq 1 120); do
    window="$(xdotool search --name "$1" 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    kill -0 "$2" 2>/dev/null || break
    sleep 0.5
  done
  echo "$window"
}

# Starts the installed program $1 and returns once it runs: the window once it shows its title, zelvo-cli once
# its check has started listening.
start_program() {
  local out="$scratch/program.out" started=""
  : >"$out"
  case "$1" in
    zelvo-configurator)
      ZELVO_LANGUAGE=en wine "$install_dir/zelvo-configurator.exe" >/dev/null 2>&1 &
      program_pid=$!
      started="$(wait_for_window "$window_title" "$program_pid")" ;;
    zelvo-cli)
      ZELVO_LANGUAGE=en wine "$install_dir/zelvo-cli.exe" --simulated check >/dev/null 2>"$out" </dev/null &
      program_pid=$!
      for _ in $(seq 1 120); do
        [ -s "$out" ] && started=yes && break
        kill -0 "$program_pid" 2>/dev/null || break
        sleep 0.5
      done ;;
  esac
  [ -n "$started" ] || fail "the installed $1 did not start: $(cat "$out")"
}

# Everything setup or uninstall could touch: the folder's files with their contents and the uninstall entry.
snapshot() {
  (cd "$install_dir" && find . -type f -printf '%p %s %TY-%Tm-%Td %TT\n' | sort && sha256sum ./*)
  find "$start_menu" -maxdepth 1 -iname 'zelvo*.lnk'
  wine reg query "$key" 2>/dev/null | tr -d '\r' | sort
}

# expect_refusal <case> <command...>: runs the command and expects exit status 2 with nothing changed.
expect_refusal() {
  local what="$1" before status=0
  shift
  before="$(snapshot)"
  "$@" </dev/null >/dev/null 2>&1 || status=$?
  [ "$status" -eq 2 ] || fail "$what: exit status $status, not 2"
  [ "$(snapshot)" = "$before" ] || fail "$what changed the installation:
$(diff <(echo "$before") <(snapshot) || true)"
}

# The older installer would visibly change the read-me and the entry's version, had it touched anything.
for program in zelvo-configurator zelvo-cli; do
  start_program "$program"
  expect_refusal "silent setup while $program runs" wine "$old_installer" /S
  ok "silent setup while $program runs: exit status 2, nothing touched"
  stop_program
done

# In place (_?=), so that its exit status is the uninstall's own. _?= takes the rest of the command line
# unquoted, which only a batch file hands over as it is.
printf '@"%s\\uninstall.exe" /S _?=%s\r\n@exit /b %%errorlevel%%\r\n' "$install_dir_windows" "$install_dir_windows" \
  >"$scratch/uninstall.bat"
start_program zelvo-configurator
expect_refusal "silent uninstall while zelvo-configurator runs" \
  wine cmd /c "$(winepath -w "$scratch/uninstall.bat")"
ok "silent uninstall while zelvo-configurator runs: exit status 2, files and uninstall entry kept"

# Interactively the setup asks to close the program, in a box with Retry and Cancel. Starts the older setup
# and sets setup_pid and setup_box once the box shows.
start_interactive_setup() {
  wine "$old_installer" </dev/null >/dev/null 2>&1 &
  setup_pid=$!
  setup_box="$(wait_for_window '^zelvo Configurator Setup$' "$setup_pid")"
  [ -n "$setup_box" ] || fail "setup while zelvo-configurator runs shows no box asking to close it"
}

before="$(snapshot)"
start_interactive_setup
xdotool windowfocus --sync "$setup_box" key Escape
status=0
wait "$setup_pid" || status=$?
[ "$status" -eq 2 ] || fail "setup cancelled while zelvo-configurator runs: exit status $status, not 2"
[ "$(snapshot)" = "$before" ] || fail "setup cancelled while zelvo-configurator runs changed the installation"
ok "interactive setup while zelvo-configurator runs asks to close it; Cancel ends it with nothing touched"

# Retry after closing the program: the setup carries on into the installed folder and ends on its last page,
# whose Finish starts the configurator. Return answers whichever of them shows: Retry, then Finish (while the
# files are copied it does nothing).
start_interactive_setup
stop_program
for _ in $(seq 1 120); do
  kill -0 "$setup_pid" 2>/dev/null || break
  page="$(xdotool search --name '^zelvo Configurator Setup' 2>/dev/null | head -n 1 || true)"
  if [ -n "$page" ]; then xdotool windowfocus "$page" key Return 2>/dev/null || true; fi
  sleep 0.5
done
status=0
wait "$setup_pid" || status=$?
[ "$status" -eq 0 ] || fail "setup, retried after closing zelvo-configurator, exited with status $status"
check_installation "$old_version" "zelvo Configurator"
started="$(wait_for_window "$window_title" $$)"
[ -n "$started" ] || fail "Finish did not start the installed configurator"
program_pid="$(xdotool getwindowpid "$started")"
# Not a child of this shell: wait until it has ended, so that the uninstall below finds nothing running.
kill "$program_pid"
for _ in $(seq 1 120); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.5; done
program_pid=""
ok "interactive setup, retried after closing zelvo-configurator, installs into the same folder"

# --- Uninstall -------------------------------------------------------------------------------------------------

# A file that cannot be deleted although no program runs (another program holds it open, as a virus scanner
# may): the uninstall removes what it can and keeps the entry under Apps, so that the user can finish it later.
cat >"$scratch/holder.c" <<'EOF'
#include <stdio.h>
#include <windows.h>
int wmain(int argc, wchar_t** argv) {
    if (argc < 2 || CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0,
                                NULL) == INVALID_HANDLE_VALUE) {
        return 1;
    }
    printf("held\n");
    fflush(stdout);
    Sleep(INFINITE);
    return 0;
}
EOF
x86_64-w64-mingw32-gcc -municode -o "$scratch/holder.exe" "$scratch/holder.c"
wine "$scratch/holder.exe" "$install_dir_windows\\zelvo-cli.exe" >"$scratch/holder.out" 2>&1 </dev/null &
program_pid=$!
for _ in $(seq 1 120); do
  grep -q held "$scratch/holder.out" && break
  kill -0 "$program_pid" 2>/dev/null || fail "could not hold zelvo-cli.exe open: $(cat "$scratch/holder.out")"
  sleep 0.5
done
status=0
wine cmd /c "$(winepath -w "$scratch/uninstall.bat")" </dev/null >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "uninstall with zelvo-cli.exe held open: exit status $status, not 2"
[ -f "$install_dir/zelvo-cli.exe" ] || fail "zelvo-cli.exe was held open, yet it is gone"
[ "$(registry_value DisplayVersion)" = "$old_version" ] ||
  fail "uninstall with zelvo-cli.exe held open removed the uninstall entry"
ok "uninstall with zelvo-cli.exe held open: exit status 2, the uninstall entry kept"
stop_program


# The uninstaller copies itself away and returns at once; wait until it has finished.
wine "$install_dir/uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the uninstaller exited with status $?"
for _ in $(seq 1 120); do
  [ ! -e "$install_dir" ] && [ -z "$(shortcuts)" ] && [ -z "$(registry_value DisplayName)" ] && break
  sleep 0.5
done
[ ! -e "$install_dir" ] || fail "left behind: $(find "$install_dir" | tr '\n' ' ')"
[ -z "$(shortcuts)" ] || fail "left behind: $(shortcuts)"
if wine reg query "$key" >/dev/null 2>&1; then fail "left behind: the uninstall entry $key"; fi
ok "silent uninstall left no file, shortcut or registry entry"

folder="zelvo-configurator-$zelvo_version"
listed="$(unzip -Z1 "$zelvo_portable_zip" | sort | tr '\n' ' ')"
[ "$listed" = "$folder/ $folder/README.txt $folder/zelvo-cli.exe $folder/zelvo-configurator.exe " ] ||
  fail "portable zip holds: $listed"
ok "portable zip holds both programs and the read-me in the folder $folder"
