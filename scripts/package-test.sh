#!/usr/bin/env bash
# The packages as a user meets them. Linux: build the .deb, validate it, install it with apt-get, check the
# installed files, open /usr/bin/zelvo-configurator on a virtual X server and check its title, program the
# emulated devices with zelvo-cli, remove the package and check that its files are gone. Windows (unless
# ZELVO_SKIP_WINDOWS=1): build the installer and the zip, then scripts/windows-installer-test.sh under Wine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

fail() { echo "package-test: FAILED: $*" >&2; exit 1; }
ok() { echo "package-test: ok: $*"; }

deb="$(bash "$root/scripts/package.sh" | tail -n 1)"
[ -f "$deb" ] || fail "no package $deb"
ok "built $(basename "$deb")"

lintian_report="$(lintian --fail-on error "$deb" 2>&1)" || fail "lintian reports errors: $lintian_report"
! grep -q "no-manual-page" <<<"$lintian_report" || fail "lintian misses manual pages: $lintian_report"
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
desktop-file-validate "$unpacked/usr/share/applications/zelvo-configurator.desktop" || fail "desktop file"
appstreamcli validate --no-net "$unpacked/usr/share/metainfo/de.zelvo.configurator.metainfo.xml" >/dev/null ||
  fail "AppStream metadata: $(appstreamcli validate --no-net "$unpacked/usr/share/metainfo/"*.xml)"
dpkg-deb -f "$deb" Depends | grep -q 'libwxgtk3.2' || fail "Depends lacks the toolkit: $(dpkg-deb -f "$deb" Depends)"
ok "lintian without errors, desktop file and AppStream metadata valid, dependencies from the libraries"

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get install -y -qq "$deb" >/dev/null || fail "apt-get install $deb"
installed=(
  /usr/bin/zelvo-configurator
  /usr/bin/zelvo-cli
  /usr/lib/udev/rules.d/70-zelvo.rules
  /usr/share/applications/zelvo-configurator.desktop
  /usr/share/metainfo/de.zelvo.configurator.metainfo.xml
  /usr/share/doc/zelvo-configurator/copyright
  /usr/share/doc/zelvo-configurator/zelvo-cli-json.md
  /usr/share/man/man1/zelvo-cli.1.gz
  /usr/share/man/man1/zelvo-configurator.1.gz
  /usr/share/man/de/man1/zelvo-cli.1.gz
  /usr/share/man/de/man1/zelvo-configurator.1.gz
  /usr/share/bash-completion/completions/zelvo-cli
)
for size in $(ls "$root/resources/icons" | sed -n 's/^zelvo-\([0-9]*\)\.png$/\1/p'); do
  installed+=("/usr/share/icons/hicolor/${size}x${size}/apps/zelvo-configurator.png")
done
for file in "${installed[@]}"; do
  [ -f "$file" ] || fail "$file not installed"
done
[ -x /usr/bin/zelvo-configurator ] && [ -x /usr/bin/zelvo-cli ] || fail "programs not executable"
ok "installed ${#installed[@]} files where Debian expects them"

# The installed window, as started from the menu.
title_check='
  ZELVO_LANGUAGE=en /usr/bin/zelvo-configurator >/dev/null 2>&1 &
  app=$! window=""
  for _ in $(seq 1 100); do
    window="$(xdotool search --name "^zelvo Configurator ${version//./\\.}\$" 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.2
  done
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  [ -n "$window" ]'
version="$(dpkg-deb -f "$deb" Version)" xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$title_check" ||
  fail "no window titled \"zelvo Configurator $(dpkg-deb -f "$deb" Version)\""
ok "/usr/bin/zelvo-configurator opens \"zelvo Configurator $(dpkg-deb -f "$deb" Version)\""

status=0
output="$(ZELVO_LANGUAGE=en zelvo-cli --simulated program --press Ctrl+B 2>"$unpacked/progress")" || status=$?
[ $status -eq 0 ] || fail "zelvo-cli --simulated program --press Ctrl+B exited with $status: $output $(cat "$unpacked/progress")"
[ "$(grep -c ': verified$' <<<"$output")" -eq 2 ] || fail "zelvo-cli did not verify both devices: $output"
ok "zelvo-cli --simulated program --press Ctrl+B verified both emulated devices, exit 0"

$SUDO apt-get remove -y -qq zelvo-configurator >/dev/null || fail "apt-get remove"
for file in "${installed[@]}"; do
  [ ! -e "$file" ] || fail "$file left behind after removal"
done
ok "removed; nothing of the package left"

if [ "${ZELVO_SKIP_WINDOWS:-0}" != 1 ]; then
  bash "$root/scripts/windows-package.sh" >/dev/null
  bash "$root/scripts/windows-installer-test.sh"
fi
