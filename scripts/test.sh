#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs all tests: the Linux build (window
# tests under a virtual X server), the Release build, the kernel rig (in the background from here on), the Linux
# tests again under AddressSanitizer and UBSan and under ThreadSanitizer, the fuzz targets, the Windows
# cross-build under Wine, then the packages.
# Each stage's time is printed as it ends and once more, all together, at the end (also after a failure); the
# kernel rig's is counted from its start in the background.
# ZELVO_SKIP_WINDOWS=1 leaves out the Windows part (the first run builds wxMSW once, ~10 min, then cached).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELVO_BUILD_DIR:-$root/build}"

declare -a stage_times=()
run_started=$(date +%s)
note_stage() {  # note_stage <name> <status> <start time>: prints the stage's end and keeps it for the summary
  local result
  result=$([ "$2" -eq 0 ] && echo ok || echo FAILED)
  stage_times+=("$(printf '  %-28s %-6s %5d s' "$1" "$result" $(( $(date +%s) - $3 )))")
  echo "=== stage: $1: $result in $(( $(date +%s) - $3 )) s"
}
stage() {  # stage <name> <command...>: runs one stage and notes its time and result
  local name="$1" t0 status=0
  shift
  t0=$(date +%s)
  echo "=== stage: $name"
  "$@" || status=$?
  note_stage "$name" $status "$t0"
  return $status
}
print_stage_times() {
  echo "=== time per stage"
  printf '%s\n' "${stage_times[@]}"
  echo "  $(printf '%-28s %-6s %5d s' 'all' '' $(( $(date +%s) - run_started )))"
}
# wxMSW is built in the background (see below).
wxmsw_pid=""
wxmsw_log=""
# A run that ends early takes the background build with it; the cache keeps no half-built wxMSW (no stamp).
stop_wxmsw_build() {
  [ -z "$wxmsw_pid" ] || kill -- -"$wxmsw_pid" 2>/dev/null || true
  rm -f "$wxmsw_log"
}
# The kernel rig also runs in the background (see below); a run that ends early ends it too.
rig_pid=""
rig_log=""
stop_kernel_rig() {
  [ -z "$rig_pid" ] || kill -- -"$rig_pid" 2>/dev/null || true
  rm -f "$rig_log"
}
trap 'print_stage_times; stop_wxmsw_build; stop_kernel_rig' EXIT

stage "install packages" bash "$root/scripts/install-deps.sh" $([ "${ZELVO_SKIP_WINDOWS:-0}" = 1 ] && echo --linux-only)

# Every tree below (Debug, Release, sanitizers, fuzzers, Windows) compiles much the same sources: a compiler
# cache keyed on paths relative to the checkout lets a later run, or another checkout, reuse the objects.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zelvo/ccache}" CCACHE_BASEDIR="$root"
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache

# A fresh machine builds wxMSW once: about 10 minutes of one core's work. Most stages before the Windows one
# leave a core idle part of the time (the window tests run one at a time, the test stages wait for their slowest
# tests), so it builds there, on one core at a low priority, from now on; the Windows stage waits for it. The suites are shown to pass with both cores busy (scripts/stress-test.sh).
wxmsw_log="$(mktemp)"
if [ "${ZELVO_SKIP_WINDOWS:-0}" != 1 ]; then
  ZELVO_JOBS=1 setsid nice -n 10 bash "$root/scripts/build-wxmsw.sh" </dev/null >"$wxmsw_log" 2>&1 &
  wxmsw_pid=$!
fi
# The Windows stage: once the background build of wxMSW has ended, the Windows tests (which build wxMSW again,
# in the foreground with its log, should the background build have failed).
windows_stage() {
  wait "$wxmsw_pid" || { echo "background wxMSW build failed:"; cat "$wxmsw_log"; }
  wxmsw_pid=""
  bash "$root/scripts/windows-test.sh"
}

# The Debug tree also holds the programs that scripts/wayland-smoke.sh and scripts/kernel-test.sh start, built
# here once: the kernel rig builds from this tree while later stages run.
debug_build() {
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build "$build" -j2 --target all zelvo_wayland_smoke zelvo_kernel_tests
}

# The kernel rig's guest runs on virtual time (scripts/kernel-test.sh): what runs beside it cannot change what
# its tests see. It keeps one core busy for about five minutes, so it runs in the background from the Release
# build on, beside the stages whose tests mostly run one at a time, and its result is taken before the Windows
# stage, which keeps both cores busy. It needs the Debug tree's guest tests and the Release tree's package.
rig_started=0
start_kernel_rig() {
  rig_log="$(mktemp)"
  rig_started=$(date +%s)
  setsid bash "$root/scripts/kernel-test.sh" "$build" </dev/null >"$rig_log" 2>&1 &
  rig_pid=$!
  echo "=== stage: kernel rig: started in the background"
}
kernel_rig_stage() {  # waits for the rig, shows its output and notes it as a stage of its own
  local status=0
  echo "=== stage: kernel rig (waiting for it)"
  wait "$rig_pid" || status=$?
  rig_pid=""
  cat "$rig_log"
  note_stage "kernel rig (background)" $status "$rig_started"
  return $status
}

# The tests that can share the machine run two at a time; those that need the X server's keyboard focus to
# themselves are marked RUN_SERIAL and run alone.
stage "Debug build" debug_build
stage "Release build" bash "$root/scripts/release-build.sh"
start_kernel_rig
stage "Debug tests" xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$build" --output-on-failure -j2
stage "Wayland smoke test" bash "$root/scripts/wayland-smoke.sh" "$build"
stage "ASan and UBSan" bash "$root/scripts/sanitize-test.sh"
stage "ThreadSanitizer" bash "$root/scripts/tsan-test.sh"
stage "fuzz targets" bash "$root/scripts/fuzz.sh"
kernel_rig_stage
if [ "${ZELVO_SKIP_WINDOWS:-0}" != 1 ]; then
  stage "Windows" windows_stage
fi
stage "packages" bash "$root/scripts/package-test.sh"
