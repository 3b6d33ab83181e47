# Shared settings of the Windows scripts; sourced, not run.
# shellcheck shell=bash
# Everything lives in a cache outside the work tree: the wxMSW build and the Wine prefixes.

# Debian's Wine has no preloader, the helper that reserves the fixed addresses of a Windows process before anything
# else is mapped. Wine's loader is a program at a fixed address whose heap the kernel places at random, and now and
# then that heap has reached Windows' shared user data (0x7ffe0000) first: that Wine start ends at once with status
# 1 and says why only at WINEDEBUG's err level ("failed to map the shared user data: c0000018"). The Windows
# scripts therefore run without address-space randomization, which every process they start inherits.
if [ $(( 0x$(cat /proc/$$/personality) & 0x0040000 )) -eq 0 ]; then
  exec setarch "$(uname -m)" --addr-no-randomize "$BASH" "$0" "$@"
fi
zelvo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/lib.sh
source "$zelvo_root/scripts/lib.sh"
zelvo_cache="${XDG_CACHE_HOME:-$HOME/.cache}/zelvo"
# shellcheck disable=SC2034  # for the scripts that source this
zelvo_windows_build="${ZELVO_WINDOWS_BUILD_DIR:-$zelvo_root/build-windows}"

export WINEPREFIX="${ZELVO_WINEPREFIX:-$zelvo_cache/wine}"
export WINEDEBUG=-all
# No Mono or Gecko installer prompts in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

# A persistent Wine server saves about 2.5 s per program start (every test program and test discovery).
zelvo_start_wineserver() {
  local filling
  if [ ! -f "$WINEPREFIX/.update-timestamp" ]; then
    echo "creating the Wine prefix $WINEPREFIX" >&2
    # Made aside (scripts/lib.sh). A prefix without the stamp is the remnant of an older way of making it.
    filling="$(zelvo_aside "$WINEPREFIX")"
    WINEPREFIX="$filling" wine wineboot --init >/dev/null 2>&1 || true
    # The server that created the prefix lingers for a few seconds. `wineserver -p` would find it and give up,
    # and every later start would then race a server that comes and goes (a fresh machine's first run only).
    WINEPREFIX="$filling" wineserver -w 2>/dev/null || true
    if [ -f "$filling/.update-timestamp" ]; then
      [ -f "$WINEPREFIX/.update-timestamp" ] || rm -rf "$WINEPREFIX"
      zelvo_into_place "$filling" "$WINEPREFIX" || true
    else
      rm -rf "$filling"
    fi
  fi
  wineserver -p 2>/dev/null || true  # non-zero when one already runs for this prefix
  # Start the prefix's services now, detached from our output: processes Wine starts on demand inherit the
  # standard streams of the program that needed them and would keep a caller's pipe (ctest's) open.
  wine wineboot >/dev/null 2>&1 </dev/null || true
}

# Wine waits up to 2 s for a window manager to confirm that a window it hides or closes has gone, and the
# private X servers here run none: every window test paid those 2 s when it closed its window (RunFault alone
# 130 times). Windows Wine does not hand to a window manager are hidden at once.
zelvo_leave_windows_unmanaged() {
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
}

zelvo_stop_wineserver() {
  wineserver -k 2>/dev/null || true
}

# Makes the prefix's screen resolution (LogPixels, 96 by default) $1 DPI, for programs started afterwards.
zelvo_set_wine_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

# A private X server for programs that open windows; sets DISPLAY and zelvo_xvfb_pid.
# Optional argument: the screen, WIDTHxHEIGHTxDEPTH (default 1280x1024x24).
# The server takes the first free display itself and names it once it accepts connections, so scripts that
# start servers at the same moment (the Windows checks run beside the tests) never end up on one display. It does
# not reset when its last client leaves (-noreset), or a Wine start in that moment would find no display.
zelvo_start_xvfb() {
  local screen="${1:-1280x1024x24}" number_file number=""
  number_file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$number_file" >/dev/null 2>&1 &
  zelvo_xvfb_pid=$!
  for _ in $(seq 1 100); do
    number="$(tr -d '\n' <"$number_file")"
    [ -z "$number" ] && kill -0 "$zelvo_xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$number_file"
  if [ -z "$number" ]; then
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$number"
}

zelvo_stop_xvfb() {
  if [ -n "${zelvo_xvfb_pid:-}" ]; then kill "$zelvo_xvfb_pid" 2>/dev/null || true; fi
  zelvo_xvfb_pid=""
}
