#!/usr/bin/env bash
# The packages as a user and a Debian reviewer meet them. Linux: build the source and binary packages
# (scripts/package.sh), validate them (lintian down to its pedantic tags, the hardening flags of both programs,
# the desktop file and the AppStream metadata); then in a clean Debian 12 and a clean Debian 13 tree: count what
# apt would pull to install the .deb, install only the Build-Depends (apt-get build-dep ./), build the packages
# there with dpkg-buildpackage as a user, lint them, run debian/tests against the installed package (autopkgtest,
# null runner: zelvo-cli programs the emulated devices, the window opens under Xvfb), check the installed files
# and that removing the package takes them away. Debian 13's tree takes the .deb built here, the one that is
# distributed for both releases. Debian 12's build must come out byte for byte as the one built here (where the
# Build-Depends differ and the bytes too, a second build here is compared instead: scripts/reproducible-test.sh);
# lintian reads each package once. The README's first
# command, scripts/run.sh, runs first in Debian 13's tree, must start the demo and leave nothing running, and
# installs nothing beyond the Build-Depends; on Debian 12 its install list must pull no QEMU, clang, lintian or
# debootstrap. Windows (unless ZELVO_SKIP_WINDOWS=1): build the installer and the zip, then
# scripts/windows-installer-test.sh and scripts/windows-signing-test.sh under Wine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/lib.sh
source "$root/scripts/lib.sh"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

fail() { echo "package-test: FAILED: $*" >&2; exit 1; }
ok() { echo "package-test: ok: $*"; }

# Clean Debian 12 and 13 trees: minbase trees (debootstrap, from the mirror apt uses here, cached under
# ~/.cache/zelvo/debian and only copied for the run) in which the packages are built and tested as a Debian
# builder and a user meet them.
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

# ZELVO_PACKAGE names a .deb that scripts/package.sh already built; otherwise it is built here. Or
# ZELVO_PACKAGE_PATH_FILE names the file that a build running meanwhile (scripts/test.sh's Release build, by the
# process ZELVO_PACKAGE_BUILDER) writes the .deb's path to: the clean trees are made while it builds, most of
# which is waiting for the mirror.
deb="${ZELVO_PACKAGE:-}"
if [ -z "$deb" ] && [ -n "${ZELVO_PACKAGE_PATH_FILE:-}" ]; then
  for release in bookworm trixie; do
    clean_tree "$release" >/dev/null || fail "debootstrap --variant=minbase $release from $mirror"
  done
  while [ ! -s "$ZELVO_PACKAGE_PATH_FILE" ]; do
    kill -0 "${ZELVO_PACKAGE_BUILDER:?the process that builds the package}" 2>/dev/null ||
      fail "the package build ended without naming a package"
    sleep 1
  done
  deb="$(cat "$ZELVO_PACKAGE_PATH_FILE")"
fi
[ -n "$deb" ] || deb="$(bash "$root/scripts/package.sh" | tail -n 1)"
[ -f "$deb" ] || fail "no package $deb"
version="$(dpkg-deb -f "$deb" Version)"
changes="$(dirname "$deb")/debian/zelvo-configurator_${version}_amd64.changes"
dsc="$(dirname "$deb")/debian/zelvo-configurator_${version}.dsc"
[ -f "$changes" ] && [ -f "$dsc" ] || fail "no source package beside $deb (scripts/package.sh makes both)"
ok "built $(basename "$deb") and the source package $(basename "$dsc")"

# lintian as a Debian reviewer runs it, on the source and the binary package: every tag down to the pedantic
# ones. Errors and warnings fail the test; the rest is shown. A warning that is accepted for now is listed here
# with its reason.
lintian_allowed=()
lint() {  # lint <.changes> <what>
  local report problems tag
  report="$(lintian -EvIL +pedantic --fail-on none "$1" 2>&1)" || fail "lintian did not run: $report"
  problems="$(grep -E '^[EW]: ' <<<"$report" || true)"
  for tag in "${lintian_allowed[@]}"; do
    problems="$(grep -v -E "^W: [^ ]+: $tag( |\$)" <<<"$problems" || true)"
  done
  [ -z "$problems" ] || fail "lintian reports on $2:
$problems"
  grep -E '^[IPX]: ' <<<"$report" || true
  ok "$2: lintian -EvIL +pedantic on the source and the binary package without errors or warnings" \
    "(accepted for now: ${lintian_allowed[*]:-none})"
}
lint "$changes" "the packages built here"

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
ok "desktop file and AppStream metadata valid, dependencies from the libraries"

# The files the package installs, where Debian expects them.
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

work=""
in_tree() { $SUDO chroot "$work" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
leave_tree() {
  [ -n "$work" ] || return 0
  for mount in tmp/.X11-unix dev/pts dev proc; do $SUDO umount -l "$work/$mount" 2>/dev/null || true; done
  $SUDO rm -rf "$work"
  work=""
}
trap 'leave_tree; rm -rf "$unpacked"' EXIT
enter_tree() {  # enter_tree <release>: a fresh copy of the clean tree in $work, with apt's lists up to date
  local tree
  tree="$(clean_tree "$1")" || fail "debootstrap --variant=minbase $1 from $mirror"
  work="$(mktemp -d)"
  $SUDO cp -a "$tree/." "$work/"
  $SUDO chmod 0755 "$work"
  $SUDO mount -t proc proc "$work/proc"
  $SUDO mount --bind /dev "$work/dev"
  $SUDO mount --bind /dev/pts "$work/dev/pts"
  $SUDO cp /etc/resolv.conf "$work/etc/resolv.conf"
  # As Debian's own build chroots are set up: dpkg does not sync every file it unpacks (the tree is thrown away
  # after the run), and man-db does not rebuild its index after every package that brings a man page.
  echo force-unsafe-io | $SUDO tee "$work/etc/dpkg/dpkg.cfg.d/zelvo-unsafe-io" >/dev/null
  echo "man-db man-db/auto-update boolean false" | in_tree debconf-set-selections
  in_tree apt-get update -qq >/dev/null || fail "$1: apt-get update"
}
# What apt would install for "apt-get install <arguments>" in the tree, one package a line.
would_install() { in_tree env DEBIAN_FRONTEND=noninteractive apt-get install -s "$@" | sed -n 's/^Inst \([^ ]*\) .*/\1/p'; }
apt_log="$unpacked/apt.log"
in_tree_apt() {  # in_tree_apt <what> <apt-get arguments...>
  local what="$1"
  shift
  in_tree env DEBIAN_FRONTEND=noninteractive apt-get -y -q "$@" >"$apt_log" 2>&1 || fail "$release: $what: $(tail -n 20 "$apt_log")"
}

# The README's first command in the clean tree: it installs what it needs, builds the demo and starts it; the
# demo's window opens on this machine's virtual X server (its socket bound into the tree, its cookie copied), and
# once it is closed nothing of it runs on. What it installs must be part of what the Build-Depends bring, so that
# the tree still holds only those when the packages are built in it afterwards.
demo_check() {
  $SUDO mkdir -p "$work/tmp/.X11-unix" "$work/home/user"
  $SUDO mount --bind /tmp/.X11-unix "$work/tmp/.X11-unix"
  $SUDO dpkg-source -q -x "$dsc" "$work/home/user/zelvo" >/dev/null || fail "dpkg-source -x $(basename "$dsc")"
  before="$(in_tree dpkg-query -W -f '${Package}\n' | sort)"
  # A script rather than a function, since xvfb-run's shell passes no functions on.
  cat >"$unpacked/demo-in-tree" <<DEMO
#!/bin/bash
$SUDO cp "\$XAUTHORITY" "$work/tmp/xauthority"
$SUDO chroot "$work" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DISPLAY="\$DISPLAY" \
  XAUTHORITY=/tmp/xauthority bash /home/user/zelvo/scripts/run.sh >"$unpacked/demo.log" 2>&1 &
demo=\$!
window=""
# Installing and building take minutes; the window is there once the demo started.
for _ in \$(seq 1 3000); do
  window="\$(xdotool search --name "^Simulated devices\\\$" 2>/dev/null | head -n 1 || true)"
  [ -n "\$window" ] && break
  kill -0 \$demo 2>/dev/null || break
  sleep 0.2
done
# The demo's own process, as closing its window ends it; run.sh and whatever it started must end with it.
if [ -n "\$window" ]; then
  kill "\$(xdotool getwindowpid "\$window")" 2>/dev/null
  for _ in \$(seq 1 100); do kill -0 \$demo 2>/dev/null || break; sleep 0.1; done
fi
kill \$demo 2>/dev/null || true
wait \$demo 2>/dev/null || true
[ -n "\$window" ]
DEMO
  chmod +x "$unpacked/demo-in-tree"
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$unpacked/demo-in-tree" ||
    fail "trixie: bash scripts/run.sh showed no \"Simulated devices\" window: $(tail -n 30 "$unpacked/demo.log")"
  sleep 1
  left=""
  for process in /proc/[0-9]*; do
    [ "$($SUDO readlink "$process/root" 2>/dev/null)" = "$work" ] && left+=" $(tr '\0' ' ' <"$process/cmdline" 2>/dev/null)"
  done
  [ -z "$left" ] || fail "trixie: the demo left processes behind:$left"
  demo_pulled="$(comm -13 <(echo "$before") <(in_tree dpkg-query -W -f '${Package}\n' | sort))"
  forbidden="$(grep -E '^(qemu|clang|llvm|lintian|debootstrap|wine|weston|stress-ng)' <<<"$demo_pulled" || true)"
  [ -z "$forbidden" ] || fail "trixie: scripts/run.sh installed $(tr '\n' ' ' <<<"$forbidden")"
  beyond="$(comm -23 <(sort <<<"$demo_pulled") <(sort <<<"$build_depends_set") | grep -v '^$' || true)"
  [ -z "$beyond" ] || fail "trixie: scripts/run.sh installed what the Build-Depends do not: $(tr '\n' ' ' <<<"$beyond")"
  ok "clean Debian $(cat "$work/etc/debian_version") (trixie): bash scripts/run.sh installed $(wc -l <<<"$demo_pulled")" \
    "packages (all among the Build-Depends), built the demo and started it; no process of it left"
}

source_dir="zelvo-configurator-$version"
for release in bookworm trixie; do
  enter_tree "$release"
  debian_version="$(cat "$work/etc/debian_version")"
  $SUDO cp "$deb" "$work/tmp/"
  pulled="$(would_install "./tmp/$(basename "$deb")" | grep -cvx zelvo-configurator || true)"

  # The sources as a Debian builder gets them, unpacked from the source package, and only the Build-Depends.
  $SUDO mkdir "$work/build"
  $SUDO dpkg-source -q -x "$dsc" "$work/build/$source_dir" >/dev/null || fail "dpkg-source -x $(basename "$dsc")"
  if [ "$release" = bookworm ]; then
    # The README's first command installs what the demo needs and nothing of the test machinery.
    demo="$(in_tree bash "/build/$source_dir/scripts/install-deps.sh" --demo --print)"
    # shellcheck disable=SC2086
    demo_pulled="$(would_install --no-install-recommends $demo)"
    forbidden="$(grep -E '^(qemu|clang|llvm|lintian|debootstrap|wine|weston|stress-ng)' <<<"$demo_pulled" || true)"
    [ -z "$forbidden" ] || fail "$release: scripts/run.sh would install $(tr '\n' ' ' <<<"$forbidden")"
    ok "clean Debian $debian_version ($release): scripts/run.sh would install $(wc -l <<<"$demo_pulled") packages," \
      "none of QEMU, clang, lintian, debootstrap, Wine, Weston"
  fi
  if [ "$release" = trixie ]; then
    build_depends_set="$(in_tree sh -c "cd /build/$source_dir && apt-get build-dep -s ./" |
      sed -n 's/^Inst \([^ ]*\) .*/\1/p')"
    demo_check
  fi
  before="$(in_tree dpkg-query -W -f '${Package}\n' | wc -l)"
  in_tree sh -c "cd /build/$source_dir && DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q ./" >"$apt_log" 2>&1 ||
    fail "$release: apt-get build-dep ./: $(tail -n 20 "$apt_log")"
  build_depends="$(( $(in_tree dpkg-query -W -f '${Package}\n' | wc -l) - before ))"

  # Built by a user, not root, as Rules-Requires-Root: no promises; a tight umask of its own.
  in_tree useradd --create-home --home-dir /home/builder builder
  in_tree chown -R builder:builder /build
  started=$(date +%s)
  $SUDO chroot --userspec=builder:builder "$work" env -i PATH=/usr/bin:/bin HOME=/home/builder LANG=C.UTF-8 \
    sh -c "umask 077 && cd /build/$source_dir && dpkg-buildpackage -us -uc -j${ZELVO_JOBS:-2}" >"$unpacked/build.log" 2>&1 ||
    fail "$release: dpkg-buildpackage -us -uc: $(tail -n 30 "$unpacked/build.log")"
  ok "clean Debian $debian_version ($release): apt-get build-dep ./ installed $build_depends packages;" \
    "dpkg-buildpackage -us -uc as a user built the packages in $(( $(date +%s) - started )) s"
  if [ "$release" = bookworm ]; then
    # The same commit built twice, here and in the tree: another folder, another time, another user, umask 077,
    # no compiler cache. Where both had the same Build-Depends installed, the bytes must be the same; where they
    # come out the same anyway (another point release of packages that change nothing in them), the tree's
    # build is the second build too. Otherwise the second build is made here, below.
    builddeps() { sed -n '/^Installed-Build-Depends:/,/^[A-Z]/p' "$1" | grep '^ '; }
    tarball="zelvo-configurator_${version}.tar.xz"
    if { cmp -s "$deb" "$work/build/$(basename "$deb")" &&
         cmp -s "$(dirname "$deb")/debian/$tarball" "$work/build/$tarball"; } ||
       [ "$(builddeps "$(dirname "$deb")/debian/zelvo-configurator_${version}_amd64.buildinfo")" = \
         "$(builddeps "$work/build/zelvo-configurator_${version}_amd64.buildinfo")" ]; then
      ZELVO_PACKAGE="$deb" ZELVO_SECOND_BUILD="$work/build" bash "$root/scripts/reproducible-test.sh" debian ||
        fail "the Debian package built in the tree differs from the one built here"
      reproduced=1
    fi
  fi
  # lintian once per package: a build that came out as the one built here was linted above.
  if [ "$release" = bookworm ] && [ "${reproduced:-0}" = 1 ]; then
    ok "Debian $debian_version's build: the same .deb and source tarball as those linted above"
  else
    lint "$work/build/zelvo-configurator_${version}_amd64.changes" "Debian $debian_version's build"
  fi

  # debian/tests against the installed package, with autopkgtest's null runner inside the tree: Debian 12 takes
  # the package just built in it, Debian 13 the one built here and distributed for both releases.
  tested="/build/zelvo-configurator_${version}_amd64.deb"
  [ "$release" = bookworm ] || tested="/tmp/$(basename "$deb")"
  in_tree_apt "installing autopkgtest" install --no-install-recommends autopkgtest
  in_tree autopkgtest "$tested" "/build/$source_dir" -- null >"$unpacked/autopkgtest.log" 2>&1 ||
    fail "$release: autopkgtest: $(tail -n 40 "$unpacked/autopkgtest.log")"
  summary="$(sed -n '/@@@@@@@@@@@@@@@@@@@@ summary$/,$p' "$unpacked/autopkgtest.log" |
    grep -E '^[a-z0-9-]+ +(PASS|FAIL|SKIP|FLAKY)' || true)"
  [ "$(grep -c ' PASS$' <<<"$summary")" -eq 2 ] || fail "$release: autopkgtest: $summary"
  ok "clean Debian $debian_version ($release): autopkgtest $tested, null runner: $(tr '\n' ';' <<<"$summary")"

  for file in "${installed[@]}"; do
    [ -f "$work$file" ] || fail "$release: $file not installed"
  done
  [ -x "$work/usr/bin/zelvo-configurator" ] && [ -x "$work/usr/bin/zelvo-cli" ] || fail "$release: programs not executable"
  in_tree_apt "apt-get remove" remove zelvo-configurator
  for file in "${installed[@]}"; do
    [ ! -e "$work$file" ] || fail "$release: $file left behind after removal"
  done
  ok "clean Debian $debian_version ($release): apt-get install ./$(basename "$deb") would pull $pulled packages;" \
    "${#installed[@]} files installed where Debian expects them, and removed with the package"
  leave_tree
done

# Where the tree's Build-Depends were not those installed here (another point release), the second build is made
# here instead.
if [ "${reproduced:-0}" != 1 ]; then
  echo "package-test: the clean Debian 12 tree has other Build-Depends than this machine; building a second time here"
  ZELVO_PACKAGE="$deb" bash "$root/scripts/reproducible-test.sh" debian || fail "a second build of the Debian package differs"
fi
ok "the Debian package and its source package, built twice, came out the same"

if [ "${ZELVO_SKIP_WINDOWS:-0}" != 1 ]; then
  bash "$root/scripts/windows-package.sh" >/dev/null
  bash "$root/scripts/windows-installer-test.sh"
  bash "$root/scripts/windows-signing-test.sh"
fi
