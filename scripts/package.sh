#!/usr/bin/env bash
# Builds the packages a user installs:
#   scripts/package.sh            the Debian source and binary packages from debian/, with dpkg-buildpackage in a
#                                 copy of the sources (the commit and any changes to its files), in
#                                 build-release/debian/; the .deb also as build-release/zelvo-configurator_<version>_amd64.deb
#   scripts/package.sh --windows  also the Windows installer and portable zip (build-windows/packages/)
# The last line of the output names the Debian package.
# ZELVO_PACKAGE_DIR puts the copy and the packages elsewhere (the reproducibility check builds a second time).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELVO_RELEASE_BUILD_DIR:-$root/build-release}"
out="${ZELVO_PACKAGE_DIR:-$build/debian}"

version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
project_version="$(sed -n 's/^project(zelvo_configurator VERSION \([^ ]*\) .*/\1/p' "$root/CMakeLists.txt")"
[ "$version" = "$project_version" ] || {
  echo "debian/changelog is at $version, CMakeLists.txt at $project_version: add a changelog entry" >&2
  exit 1
}

# The sources as a tarball of the commit would hold them: only tracked files, none of the build trees.
# `git stash create` makes a commit of the work tree's changes without touching it (nothing when it is clean).
# The files' modes come from git (0644, 0755 for scripts), whatever the umask: they go into the source package.
source="$out/zelvo-configurator-$version"
rm -rf "$out"
mkdir -p "$source"
chmod 0755 "$source"
snapshot="$(git -C "$root" stash create 2>/dev/null || true)"
git -C "$root" -c tar.umask=0022 archive "${snapshot:-HEAD}" | tar -x --same-permissions -C "$source"

# dpkg-buildpackage takes the build date from debian/changelog (SOURCE_DATE_EPOCH) and maps the build path away
# (-ffile-prefix-map), so that a second build of the same sources gives the same bytes. The compiler cache
# (CMAKE_CXX_COMPILER_LAUNCHER, when set) serves a rebuild in the same place, but without a base folder: it
# would write the include paths relative, and headers' __FILE__ would come out other than in a build without it.
(cd "$source" && env -u CCACHE_BASEDIR dpkg-buildpackage -us -uc -j"${ZELVO_JOBS:-2}" >"$out/build.log" 2>&1) || {
  tail -n 40 "$out/build.log" >&2
  echo "dpkg-buildpackage failed; the whole log: $out/build.log" >&2
  exit 1
}
deb="$out/zelvo-configurator_${version}_amd64.deb"
cp "$deb" "$build/"

if [ "${1:-}" = "--windows" ]; then
  bash "$root/scripts/windows-package.sh"
fi
echo "$build/zelvo-configurator_${version}_amd64.deb"
