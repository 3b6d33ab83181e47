#!/usr/bin/env bash
# Installs what the demo, the build, the tests and the Windows cross-build need on Debian 12 or 13.
# Safe to run again: apt-get skips what is already there.
#   install-deps.sh              everything
#   install-deps.sh --demo       only what building the programs and the demo needs (scripts/run.sh)
#   install-deps.sh --build-only what the Linux build with its tests needs
#   install-deps.sh --linux-only everything but the Windows part
# A second argument --print prints the packages, one a line, instead of installing them.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
# Where a package's name differs between the releases, the one of the release this runs on.
release="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
libssl=libssl3
[ "$release" = bookworm ] || libssl=libssl3t64

# What building the window, the command line and the demo needs (the Debian package's Build-Depends less
# debhelper): scripts/run.sh installs only these.
demo_packages=(
  cmake g++ make pkgconf
  # header-only: JSON documents and the command line's options (also used by the Windows cross-build)
  nlohmann-json3-dev libcli11-dev
  libwxgtk3.2-dev
  # names and roles for screen readers set on GTK's accessibility objects, and key labels from GDK's keymap
  libgtk-3-dev
  # the Linux backend: udev announces input devices once their access grant is in place
  libudev-dev
  # the key field's labels in the user's keyboard layout: XKB keymaps read from the X server
  libxkbcommon-dev libxkbcommon-x11-dev libxcb1-dev
)
# What the Linux build with its tests needs: scripts/test.sh installs these first and starts building while the
# rest are installed. The tests compile XKB keymaps from layout names out of xkb-data and press keys on the
# display through XTEST.
# The test command's first stage checks the scripts themselves with shellcheck.
build_packages=("${demo_packages[@]}" libgtest-dev ccache xkb-data libxcb-xtest0-dev shellcheck)
linux_packages=(xvfb xauth imagemagick xdotool)
# the screen-reader test walks the window's accessibility tree over AT-SPI on a private session bus
linux_packages+=(at-spi2-core python3-pyatspi dbus-x11)
# the Wayland smoke test starts the window under a headless Wayland compositor with a German layout
linux_packages+=(weston)
# the kernel rig: Debian's kernel booted under QEMU from a busybox initramfs (scripts/kernel-test.sh)
linux_packages+=(qemu-system-x86 busybox-static)
# the libraries of Debian's udevadm, which the kernel rig copies into the guest beside the downloaded binary
linux_packages+=(libkmod2 libacl1 libblkid1 libcap2 libselinux1 libzstd1 liblzma5 "$libssl" libpcre2-8-0)
# clang's libFuzzer and sanitizer runtimes for the fuzz targets (scripts/fuzz.sh)
linux_packages+=(clang libclang-rt-dev)
# zelvo-cli's terminal test reads an 80-column pane back
linux_packages+=(tmux)
# zelvo-cli's self-description test reads every JSON output against the shipped schema with a validator of its
# own, and runs the bash completion as bash-completion loads it
linux_packages+=(python3-jsonschema bash-completion)
windows_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  libz-mingw-w64-dev
  wine wine64 dpkg-dev
)
# the packages and their checks: the .deb's validators, the NSIS installer and the portable zip
# (devscripts brings hardening-check, which reads the hardening flags back from the packaged programs)
packaging_packages=(lintian appstream desktop-file-utils devscripts)
# the Debian package is built from debian/ with dpkg-buildpackage; a second build is compared with diffoscope
packaging_packages+=(debhelper diffoscope-minimal)
# the package test installs the .deb into clean Debian 12 and 13 trees
packaging_packages+=(debootstrap)
# scripts/stress-test.sh keeps the cores busy while the suites run again and again
linux_packages+=(stress-ng)
# the Windows packages, and their signatures when a certificate is given (the test makes one with openssl)
windows_packaging_packages=(nsis zip unzip osslsigncode openssl)

case "${1:-}" in
  --demo) wanted=("${demo_packages[@]}") ;;
  --build-only) wanted=("${build_packages[@]}") ;;
  --linux-only) wanted=("${build_packages[@]}" "${linux_packages[@]}" "${packaging_packages[@]}") ;;
  ""|--print) wanted=("${build_packages[@]}" "${linux_packages[@]}" "${packaging_packages[@]}" "${windows_packages[@]}"
                      "${windows_packaging_packages[@]}") ;;
  *) echo "usage: $0 [--demo|--build-only|--linux-only] [--print]" >&2; exit 2 ;;
esac
if [ "${1:-}" = --print ] || [ "${2:-}" = --print ]; then
  printf '%s\n' "${wanted[@]}"
  exit 0
fi

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then exit 0; fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# Another apt (a second work tree's run, the system's own upgrades) is waited for rather than failed on.
$SUDO apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null
