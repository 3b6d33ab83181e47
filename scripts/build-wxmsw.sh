#!/usr/bin/env bash
# Builds a static wxMSW 3.2 (unicode, release) with mingw-w64 from Debian's own source package,
# once, into a cache outside the work tree. Later runs see the stamp and return at once.
# Prints the install prefix (the folder holding bin/wx-config) on its last line.
set -euo pipefail

cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/zelvo"
prefix="${ZELVO_WXMSW_PREFIX:-$cache_root/wxmsw-3.2}"
stamp="$prefix/.built"
work="$cache_root/wxmsw-src"
log="$cache_root/wxmsw-build.log"

if [ -f "$stamp" ] && [ -x "$prefix/bin/wx-config" ]; then
  echo "$prefix"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

mkdir -p "$cache_root"
: >"$log"
fail() {
  echo "build-wxmsw: $1 failed; last lines of $log:" >&2
  tail -n 40 "$log" >&2
  exit 1
}
run() { "$@" >>"$log" 2>&1; }

src_list=/etc/apt/sources.list.d/zelvo-debian-src.sources
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  $SUDO tee "$src_list" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  run $SUDO apt-get update || fail "apt-get update"
fi

rm -rf "$work"
mkdir -p "$work"
(cd "$work" && run apt-get source wxwidgets3.2) || fail "apt-get source"
src_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'wxwidgets3.2-*' | head -n 1)
[ -n "$src_dir" ] || fail "finding the unpacked source"

mkdir -p "$src_dir/build-msw"
cd "$src_dir/build-msw"
echo "build-wxmsw: configuring (log: $log)" >&2
run ../configure --prefix="$prefix" \
  --host=x86_64-w64-mingw32 --build=x86_64-pc-linux-gnu \
  CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix \
  CXXFLAGS="-std=gnu++17 -O2" CFLAGS="-O2" \
  --with-msw --disable-shared --enable-unicode --disable-debug_flag \
  --with-zlib=sys --without-libpng --without-libjpeg --without-libtiff \
  --without-expat --without-liblzma --without-libcurl \
  --with-regex=builtin --without-opengl \
  --disable-xrc --disable-html --disable-htmlhelp --disable-webview \
  --disable-mediactrl --disable-stc --disable-aui --disable-ribbon \
  --disable-propgrid --disable-richtext --disable-webrequest \
  --disable-compat30 --disable-tests --disable-svg || fail "configure"
echo "build-wxmsw: compiling (about 7 minutes on 2 cores)" >&2
run make -j"${ZELVO_JOBS:-2}" || fail "make"
run make install || fail "make install"

touch "$stamp"
rm -rf "$work"
echo "$prefix"
