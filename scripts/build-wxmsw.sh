#!/usr/bin/env bash
# Builds a static wxMSW 3.2 (unicode, release) with mingw-w64 from Debian's own source package,
# once, into a cache outside the work tree. Later runs see the stamp and return at once.
# Prints the install prefix (the folder holding bin/wx-config) on its last line.
set -euo pipefail

cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/zelvo"
# Only what the configurator and its tests use is built (the core library shrinks from 37 to 24 MB), with
# precompiled headers: on a fresh machine the Windows stage of the test command waits for this build.
configure_options=(
  --host=x86_64-w64-mingw32 --build=x86_64-pc-linux-gnu
  CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix
  CXXFLAGS="-std=gnu++17 -O2" CFLAGS="-O2"
  --with-msw --disable-shared --enable-unicode --disable-debug_flag --enable-pch
  --with-zlib=sys --without-libpng --without-libjpeg --without-libtiff
  --without-expat --without-liblzma --without-libcurl
  --with-regex=builtin --without-opengl
  --disable-xrc --disable-html --disable-htmlhelp --disable-webview
  --disable-mediactrl --disable-stc --disable-aui --disable-ribbon
  --disable-propgrid --disable-richtext --disable-webrequest
  --disable-compat30 --disable-tests --disable-svg
  --disable-grid --disable-dataviewctrl --disable-treelist --disable-headerctrl --disable-calendar
  --disable-datepick --disable-timepick --disable-mdi --disable-mdidoc --disable-docview --disable-printarch
  --disable-postscript --disable-help --disable-mshtmlhelp --disable-wizarddlg --disable-tipdlg --disable-splash
  --disable-animatectrl --disable-bannerwindow --disable-editablebox --disable-richtooltip --disable-notifmsg
  --disable-taskbaricon --disable-joystick --disable-sound --disable-treebook --disable-toolbook
  --disable-choicebook --disable-listbook --disable-odcombobox --disable-bmpcombobox --disable-commandlinkbutton
  --disable-addremovectrl --disable-rearrangectrl --disable-infobar --disable-sash --disable-fontpicker
  --disable-colourpicker --disable-dirpicker --disable-filepicker --disable-filectrl --disable-fontdlg
  --disable-coldlg --disable-finddlg --disable-numberdlg --disable-progressdlg --disable-busyinfo
  --disable-creddlg --disable-sockets --disable-ipc --disable-protocol --disable-url --disable-fs_inet
  --disable-dialupman --disable-fswatcher --disable-secretstore
)
# A build with other options is another build: the cache is kept under a name of the options.
options_key="$(printf '%s\n' "${configure_options[@]}" | md5sum | cut -c1-8)"
prefix="${ZELVO_WXMSW_PREFIX:-$cache_root/wxmsw-3.2-$options_key}"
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
run ../configure --prefix="$prefix" "${configure_options[@]}" || fail "configure"
echo "build-wxmsw: compiling (about 5 minutes on 2 cores)" >&2
run make -j"${ZELVO_JOBS:-2}" || fail "make"
run make install || fail "make install"

touch "$stamp"
rm -rf "$work"
echo "$prefix"
