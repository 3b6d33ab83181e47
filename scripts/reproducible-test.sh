#!/usr/bin/env bash
# Two builds of one commit give the same bytes: a second build in another folder, later, with another umask and
# without the compiler cache, is compared with the first; where they differ, diffoscope shows how.
#   scripts/reproducible-test.sh debian    the Debian source and binary packages against scripts/package.sh's
#                                          (ZELVO_PACKAGE names the .deb; built first when missing)
#   scripts/reproducible-test.sh windows   both programs, the installer and the zip against
#                                          scripts/windows-package.sh's in build-windows/ (built first when missing)
# The Windows builds take SOURCE_DATE_EPOCH from the commit, the Debian package from debian/changelog (as every
# Debian builder does, so that a rebuild from the source package gives the same bytes too).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
what="${1:?debian or windows}"
fail() { echo "reproducible-test: FAILED: $*" >&2; exit 1; }

second="$(mktemp -d "${TMPDIR:-/tmp}/zelvo-second-build.XXXXXX")"
trap 'rm -rf "$second"' EXIT
compare() {  # compare <first> <second>...: pairs of files
  local differ=0
  while [ $# -gt 0 ]; do
    if cmp -s "$1" "$2"; then
      echo "reproducible-test: same: $(sha256sum "$1" | cut -d ' ' -f 1)  $(basename "$1")"
    else
      differ=1
      echo "reproducible-test: DIFFERENT: $(basename "$1"): $(sha256sum "$1" "$2" | cut -d ' ' -f 1 | tr '\n' ' ')"
      diffoscope --text - "$1" "$2" 2>&1 | head -n "${ZELVO_DIFFOSCOPE_LINES:-300}" || true
    fi
    shift 2
  done
  [ $differ -eq 0 ] || fail "the second build differs (diffoscope above)"
}

case "$what" in
  debian)
    first="${ZELVO_PACKAGE:-}"
    [ -n "$first" ] || first="$(env -u SOURCE_DATE_EPOCH bash "$root/scripts/package.sh" | tail -n 1)"
    first_dir="$(dirname "$first")/debian"
    deb="$(basename "$first")"
    tarball="zelvo-configurator_$(dpkg-deb -f "$first" Version).tar.xz"
    # ZELVO_SECOND_BUILD names the folder of a second build made elsewhere (the package test's clean Debian 12
    # tree); otherwise it is made here. dpkg-buildpackage takes the date from debian/changelog, as a Debian
    # builder's does.
    if [ -n "${ZELVO_SECOND_BUILD:-}" ]; then
      compare "$first" "$ZELVO_SECOND_BUILD/$deb" "$first_dir/$tarball" "$ZELVO_SECOND_BUILD/$tarball"
    else
      (umask 0077 && env -u SOURCE_DATE_EPOCH CCACHE_DISABLE=1 ZELVO_RELEASE_BUILD_DIR="$second" \
        bash "$root/scripts/package.sh" >"$second/package.log" 2>&1) ||
        fail "second build: $(tail -n 30 "$second/package.log")"
      compare "$first" "$second/$deb" "$first_dir/$tarball" "$second/debian/$tarball"
    fi
    ;;
  windows)
    build="${ZELVO_WINDOWS_BUILD_DIR:-$root/build-windows}"
    [ -f "$build/generated/packages.env" ] && [ -f "$build/packages/zelvo-configurator-$(sed -n 's/^zelvo_version=//p' \
      "$build/generated/packages.env")-setup.exe" ] || bash "$root/scripts/windows-package.sh" >/dev/null
    # shellcheck disable=SC1091
    source "$build/generated/packages.env"
    export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}"
    # The sources of the commit (and any changes to its files) in a folder of their own, built there.
    snapshot="$(git -C "$root" stash create 2>/dev/null || true)"
    mkdir "$second/source"
    git -C "$root" -c tar.umask=0022 archive "${snapshot:-HEAD}" | tar -x --same-permissions -C "$second/source"
    wx_prefix="$(bash "$root/scripts/build-wxmsw.sh" | tail -n 1)"
    (
      umask 0077
      export CCACHE_DISABLE=1
      cd "$second/source"
      cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DZELVO_BUILD_TESTS=OFF -DwxWidgets_CONFIG_EXECUTABLE="$wx_prefix/bin/wx-config" &&
        cmake --build build-windows -j"${ZELVO_JOBS:-2}" --target zelvo-configurator zelvo-cli &&
        ZELVO_WINDOWS_BUILD_DIR="$PWD/build-windows" bash scripts/windows-package.sh
    ) >"$second/build.log" 2>&1 || fail "second build: $(tail -n 30 "$second/build.log")"
    again="$second/source/build-windows"
    # shellcheck disable=SC2154
    compare "$zelvo_programs_dir/zelvo-configurator.exe" "$again/stripped/zelvo-configurator.exe" \
      "$zelvo_programs_dir/zelvo-cli.exe" "$again/stripped/zelvo-cli.exe" \
      "$zelvo_installer" "$again/packages/$(basename "$zelvo_installer")" \
      "$zelvo_portable_zip" "$again/packages/$(basename "$zelvo_portable_zip")"
    ;;
  *) fail "usage: $0 debian|windows" ;;
esac
