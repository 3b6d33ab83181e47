#!/usr/bin/env bash
# The packages as a user and a Debian reviewer meet them. Linux: build the .deb, validate it (lintian down to
# its pedantic tags, the hardening flags of both programs), install it with apt-get, check the installed
# files, open /usr/bin/zelvo-configurator on a virtual X server and check its title, program the emulated
# devices with zelvo-cli, remove the package and check that its files are gone; then the same in clean Debian 12
# and 13 trees, counting the packages apt pulls there. Windows (unless
# ZELVO_SKIP_WINDOWS=1): build the installer and the zip, then scripts/windows-installer-test.sh under Wine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/lib.sh
source "$root/scripts/lib.sh"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

fail() { echo "package-test: FAILED: $*" >&2; exit 1; }
ok() { echo "package-test: ok: $*"; }

# ZELVO_PACKAGE names a .deb that scripts/package.sh already built (scripts/test.sh); otherwise it is built here.
deb="${ZELVO_PACKAGE:-}"
[ -n "$deb" ] || deb="$(bash "$root/scripts/package.sh" | tail -n 1)"
[ -f "$deb" ] || fail "no package $deb"
ok "built $(basename "$deb")"

# lintian as a Debian reviewer runs it: every tag down to the pedantic ones. Errors and warnings fail the test;
# the rest is shown. A warning that is accepted for now is listed here with its reason.
lintian_allowed=()
lintian_report="$(lintian -EvIL +pedantic --fail-on none "$deb" 2>&1)" || fail "lintian did not run: $lintian_report"
lintian_problems="$(grep -E '^[EW]: ' <<<"$lintian_report" || true)"
for tag in "${lintian_allowed[@]}"; do
  lintian_problems="$(grep -v -E "^W: [^ ]+: $tag( |\$)" <<<"$lintian_problems" || true)"
done
[ -z "$lintian_problems" ] || fail "lintian reports:
$lintian_problems"
grep -E '^[IPX]: ' <<<"$lintian_report" || true

# Debian's hardening flags reached both programs; hardening-check reads them from the binaries. Debian 12's
# dpkg-buildflags do not add control-flow protection (-fcf-protection), so it is not asked for either.
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for program in zelvo-configurator zelvo-cli; do
  hardening="$(hardening-check --nocfprotection "$unpacked/usr/bin/$program" 2>&1)" || fail "hardening-check $program:
$hardening"
done
ok "hardening-check: PIE, stack protector, fortified functions, read-only relocations and immediate binding"
desktop-file-validate "$unpacked/usr/share/applications/zelvo-configurator.desktop" || fail "desktop file"
appstreamcli validate --no-net "$unpacked/usr/share/metainfo/de.zelvo.configurator.metainfo.xml" >/dev/null ||
  fail "AppStream metadata: $(appstreamcli validate --no-net "$unpacked/usr/share/metainfo/"*.xml)"
dpkg-deb -f "$deb" Depends | grep -q 'libwxgtk3.2' || fail "Depends lacks the toolkit: $(dpkg-deb -f "$deb" Depends)"
ok "lintian -EvIL +pedantic without errors or warnings (accepted for now: ${lintian_allowed[*]:-none})," \
  "desktop file and AppStream metadata valid, dependencies from the libraries"

export DEBIAN_FRONTEND=noninteractive
# Installed into this machine itself: an apt that another run or the system's upgrades keep busy is waited for.
$SUDO apt-get install -y -qq -o DPkg::Lock::Timeout=600 "$deb" >/dev/null || fail "apt-get install $deb"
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
  /usr/share/lintian/overrides/zelvo-configurator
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
  ${launch:-env} ZELVO_LANGUAGE=en /usr/bin/zelvo-configurator >/dev/null 2>&1 &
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
version="$(dpkg-deb -f "$deb" Version)" xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash -c "$title_check" ||
  fail "no window titled \"zelvo Configurator $(dpkg-deb -f "$deb" Version)\""
ok "/usr/bin/zelvo-configurator opens \"zelvo Configurator $(dpkg-deb -f "$deb" Version)\""

status=0
output="$(ZELVO_LANGUAGE=en zelvo-cli --simulated program --press Ctrl+B 2>"$unpacked/progress")" || status=$?
[ $status -eq 0 ] || fail "zelvo-cli --simulated program --press Ctrl+B exited with $status: $output $(cat "$unpacked/progress")"
[ "$(grep -c ': verified$' <<<"$output")" -eq 2 ] || fail "zelvo-cli did not verify both devices: $output"
ok "zelvo-cli --simulated program --press Ctrl+B verified both emulated devices, exit 0"

$SUDO apt-get remove -y -qq -o DPkg::Lock::Timeout=600 zelvo-configurator >/dev/null || fail "apt-get remove"
for file in "${installed[@]}"; do
  [ ! -e "$file" ] || fail "$file left behind after removal"
done
ok "removed; nothing of the package left"

# A clean Debian 12 and 13 as a user meets them: a minbase tree (debootstrap, from the mirror apt uses here,
# cached under ~/.cache/zelvo/debian and only copied for the run), "apt-get install ./the.deb" inside it, the
# emulated devices programmed and the installed window opened on a virtual X server of this machine.
mirror="${ZELVO_DEBIAN_MIRROR:-$(apt-get indextargets --format '$(REPO_URI)' | grep -m 1 '/debian/$' || true)}"
[ -n "$mirror" ] || fail "apt uses no Debian mirror here (set ZELVO_DEBIAN_MIRROR)"
tree_cache="$HOME/.cache/zelvo/debian"

# The cached tree of release $1, made once, aside (scripts/lib.sh).
clean_tree() {
  local tree="$tree_cache/$1-minbase" filling
  if [ ! -d "$tree" ]; then
    filling="$(zelvo_aside "$tree")"
    chmod 0755 "$filling"  # the tree's root: apt's download user must reach its folders
    $SUDO debootstrap --variant=minbase "$1" "$filling" "$mirror" >"$filling.log" 2>&1 ||
      { tail -n 20 "$filling.log" >&2; $SUDO rm -rf "$filling" "$filling.log"; return 1; }
    rm -f "$filling.log"
    zelvo_into_place "$filling" "$tree" "$SUDO" || true
  fi
  echo "$tree"
}

in_tree() { $SUDO chroot "$work" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
leave_tree() {
  for mount in tmp/.X11-unix dev proc; do $SUDO umount -l "$work/$mount" 2>/dev/null || true; done
  $SUDO rm -rf "$work"
}

for release in bookworm trixie; do
  tree="$(clean_tree "$release")" || fail "debootstrap --variant=minbase $release from $mirror"
  work="$(mktemp -d)"
  trap 'leave_tree; rm -rf "$unpacked"' EXIT
  $SUDO cp -a "$tree/." "$work/"
  $SUDO chmod 0755 "$work"
  $SUDO mount -t proc proc "$work/proc"
  $SUDO mount --bind /dev "$work/dev"
  $SUDO mkdir -p "$work/tmp/.X11-unix"
  $SUDO mount --bind /tmp/.X11-unix "$work/tmp/.X11-unix"
  $SUDO cp /etc/resolv.conf "$work/etc/resolv.conf"
  $SUDO cp "$deb" "$work/tmp/"
  in_tree apt-get update -qq >/dev/null || fail "$release: apt-get update"
  before="$(in_tree dpkg-query -W -f '${Package}\n' | sort)"
  in_tree env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./tmp/$(basename "$deb")" >"$unpacked/apt.log" 2>&1 ||
    fail "$release: apt-get install ./$(basename "$deb"): $(tail -n 20 "$unpacked/apt.log")"
  pulled="$(comm -13 <(echo "$before") <(in_tree dpkg-query -W -f '${Package}\n' | sort) | grep -cvx zelvo-configurator || true)"

  status=0
  output="$(in_tree ZELVO_LANGUAGE=en zelvo-cli --simulated program --press Ctrl+B 2>"$unpacked/progress")" || status=$?
  [ $status -eq 0 ] && [ "$(grep -c ': verified$' <<<"$output")" -eq 2 ] ||
    fail "$release: zelvo-cli --simulated program --press Ctrl+B exited with $status: $output $(cat "$unpacked/progress")"
  # The window of the tree on the host's virtual X server: its socket is bound into the tree, its cookie copied.
  # A script rather than a function, since xvfb-run's shell passes no functions on; exec, since the check ends
  # the window by the process id it started.
  cat >"$unpacked/in-tree" <<LAUNCH
#!/bin/sh
$SUDO cp "\$XAUTHORITY" "$work/tmp/xauthority"
exec $SUDO chroot "$work" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY="\$DISPLAY" XAUTHORITY=/tmp/xauthority "\$@"
LAUNCH
  chmod +x "$unpacked/in-tree"
  version="$(dpkg-deb -f "$deb" Version)" launch="$unpacked/in-tree" xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    bash -c "$title_check" || fail "$release: no window titled \"zelvo Configurator $(dpkg-deb -f "$deb" Version)\""
  ok "clean Debian $(cat "$work/etc/debian_version") ($release, minbase): apt-get install ./$(basename "$deb") pulled" \
    "$pulled packages; zelvo-cli verified both emulated devices; the installed window opened"
  leave_tree
  trap 'rm -rf "$unpacked"' EXIT
done

if [ "${ZELVO_SKIP_WINDOWS:-0}" != 1 ]; then
  bash "$root/scripts/windows-package.sh" >/dev/null
  bash "$root/scripts/windows-installer-test.sh"
fi
