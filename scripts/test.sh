#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs all tests: the Windows part (wxMSW,
# the cross build, its tests under Wine, then the Windows packages; in the background from the start), the Linux
# build (window tests under a virtual X server), the Release build and the Debian package, the kernel rig and the
# Linux package test (both in the background from here on), the Linux tests again under AddressSanitizer and UBSan
# and under ThreadSanitizer, and the fuzz targets.
# Each stage's time is printed as it ends and once more, all together, at the end (also after a failure); that of
# a stage in the background runs from its start to its end, and it is printed once collected.
# ZELVO_SKIP_WINDOWS=1 leaves out the Windows part (the first run builds wxMSW once, ~10 min, then cached).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELVO_BUILD_DIR:-$root/build}"

# shellcheck source=scripts/lib.sh
source "$root/scripts/lib.sh"
run_started=$(date +%s)
# Where the Release stage leaves the Debian package's path.
package_path="$(mktemp)"
# Stages that run in the background (see below): the process group, output and processor time of each, by name.
# A run that ends early ends them too (the cache keeps no half-built wxMSW: it has no stamp).
declare -A background_pid=() background_log=() background_cpu=() background_started=()
stop_background_stages() {
  local name
  for name in "${!background_pid[@]}"; do
    kill -- -"${background_pid[$name]}" 2>/dev/null || true
    rm -f "${background_log[$name]}" "${background_cpu[$name]}"
  done
}
trap 'zelvo_print_stages "$run_started"; stop_background_stages; rm -f "$package_path" "$packages_status"' EXIT

# What the Linux build needs is installed first; the rest (about 550 MB on a fresh machine) is installed in the
# background while the Debug tree compiles, and the stages after it wait for that (wait_for_packages).
zelvo_stage "packages for the build" bash "$root/scripts/install-deps.sh" --build-only
# The scripts themselves, at ShellCheck's warning level, each with the files it sources.
check_scripts() {
  cd "$root" &&
    shellcheck -S warning -x scripts/*.sh tests/cli/*.sh .ci/run debian/zelvo-configurator.postinst \
      debian/zelvo-configurator.postrm debian/tests/cli-programs-emulated-devices debian/tests/window-opens
}
zelvo_stage "shellcheck" check_scripts
# Where the background installation leaves its exit status once it has ended.
packages_status="$(mktemp -u)"
linux_only=""
[ "${ZELVO_SKIP_WINDOWS:-0}" != 1 ] || linux_only=--linux-only
install_the_rest="bash '$root/scripts/install-deps.sh' $linux_only; \
  status=\$?; echo \$status >'$packages_status'; [ \$status -eq 0 ]"

# Every tree below (Debug, Release, sanitizers, fuzzers, Windows) compiles much the same sources: a compiler
# cache keyed on paths relative to the checkout lets a later run, or another checkout, reuse the objects.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zelvo/ccache}" CCACHE_BASEDIR="$root"
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache

# The Debug tree also holds the programs that scripts/wayland-smoke.sh and scripts/kernel-test.sh start, built
# here once: the kernel rig builds from this tree while later stages run.
debug_build() {
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZELVO_BUILD_TESTS=ON >/dev/null &&
    cmake --build "$build" -j2 --target all zelvo_wayland_smoke zelvo_kernel_tests
}

# A stage in the background: started now, its output shown and its result noted once it is collected.
start_background_stage() {  # start_background_stage <name> <command...>
  local name="$1"
  shift
  background_log[$name]="$(mktemp)"
  background_cpu[$name]="$(mktemp)"
  background_started[$name]=$(date +%s)
  # The file gets the stage's processor seconds, then the time it ended.
  setsid bash -c "$(declare -f zelvo_with_cpu_time); zelvo_with_cpu_time \"\$@\"; status=\$?; date +%s >>\"\$1\"; exit \$status" \
    _ "${background_cpu[$name]}" "$@" </dev/null >"${background_log[$name]}" 2>&1 &
  background_pid[$name]=$!
  echo "=== stage: $name: started in the background"
}
collect_background_stage() {  # collect_background_stage <name>: waits for it and notes it from its start to its end
  local name="$1" status=0
  echo "=== stage: $name (waiting for it)"
  wait "${background_pid[$name]}" || status=$?
  cat "${background_log[$name]}"
  zelvo_note_stage "$name" $status "${background_started[$name]}" "$(sed -n 1p "${background_cpu[$name]}")" \
    "$(sed -n 2p "${background_cpu[$name]}")"
  rm -f "${background_log[$name]}" "${background_cpu[$name]}"
  unset "background_pid[$name]"
  return $status
}

# The Windows part runs in the background from here on: a long chain on a fresh machine (the rest of the packages,
# wxMSW, about 9 minutes beside the Linux build, then the cross build, then the tests under Wine and the checks of
# the built programs, which mostly wait for Wine), while the Linux stages in front leave a core idle part of the
# time. Its result is taken at the end. A wxMSW build that fails is run once more by the Windows stage, with its
# log. The suites are shown to pass with both cores busy (scripts/stress-test.sh).
# The Windows packages (installer and zip, installed and removed under Wine) end that chain: they need nothing of
# the Linux side and mostly wait for Wine, so they run beside the Linux stages instead of after them.
# Then the packages are signed with a throwaway certificate and checked, and built a second time from a copy of
# the sources to show that they come out the same.
windows_packages="started=\$(date +%s); bash '$root/scripts/windows-package.sh' >/dev/null && \
  bash '$root/scripts/windows-installer-test.sh' && bash '$root/scripts/windows-signing-test.sh' && \
  echo \"Windows packages: ok in \$(( \$(date +%s) - started )) s\" && started=\$(date +%s) && \
  bash '$root/scripts/reproducible-test.sh' windows && \
  echo \"Windows packages built again, the same: ok in \$(( \$(date +%s) - started )) s\""
if [ "${ZELVO_SKIP_WINDOWS:-0}" != 1 ]; then
  start_background_stage "Windows and its packages" bash -c \
    "$install_the_rest && { bash '$root/scripts/build-wxmsw.sh' >/dev/null; bash '$root/scripts/windows-test.sh'; } && \
     { $windows_packages; }"
  packages_stage="Windows and its packages"
else
  start_background_stage "remaining packages" bash -c "$install_the_rest"
  packages_stage="remaining packages"
fi
wait_for_packages() {
  while [ ! -s "$packages_status" ]; do
    if ! kill -0 "${background_pid[$packages_stage]}" 2>/dev/null; then
      echo "the stage \"$packages_stage\" ended before installing the packages"
      return 1
    fi
    sleep 1
  done
  [ "$(cat "$packages_status")" -eq 0 ] || { echo "installing the packages failed (stage \"$packages_stage\")"; return 1; }
}
# The package the kernel rig and the package test take, built once before both start: dpkg-buildpackage builds
# the two programs optimised with Debian's hardening flags and warnings as errors, which catches what only the
# optimiser's analysis sees.
release_build() {
  bash "$root/scripts/package.sh" | tail -n 1 >"$package_path"
}

# Two stages need little of the foreground's work and run beside it (see the Release build below). The kernel
# rig's guest runs on virtual time (scripts/kernel-test.sh), so what runs beside it cannot change what its tests
# see; it keeps one core busy for about five minutes, while the Debug and sanitizer tests leave a core idle much
# of the time. The Linux package test mostly waits for apt and debootstrap. Their results are taken after the
# fuzz targets.
zelvo_stage "Debug build" debug_build
zelvo_stage "the other packages" wait_for_packages || { collect_background_stage "$packages_stage" || true; exit 1; }
[ "$packages_stage" != "remaining packages" ] || collect_background_stage "$packages_stage"
# The Linux package test starts before the Release build: it makes its clean Debian trees (debootstrap, mostly
# waiting for the mirror on a fresh machine) while the package is built, and takes the package once it is there.
# It also compares the Debian package built in its clean Debian 12 tree with the one built here.
start_background_stage "Linux packages" env ZELVO_SKIP_WINDOWS=1 ZELVO_PACKAGE_PATH_FILE="$package_path" \
  ZELVO_PACKAGE_BUILDER=$$ bash "$root/scripts/package-test.sh"
zelvo_stage "Release build and package" release_build
ZELVO_PACKAGE="$(cat "$package_path")"
export ZELVO_PACKAGE
start_background_stage "kernel rig" bash "$root/scripts/kernel-test.sh" "$build"
# The tests run two at a time; the window tests, which need the X server's keyboard focus, one at a time beside
# the others. Whatever the X server itself says goes to the output (xvfb-run drops it by default): a test that
# could not reach it then shows why. The server keeps running when its last client leaves (-noreset): by default it
# resets then, and refuses whoever connects meanwhile, which under load was one test program now and then.
zelvo_stage "Debug tests" xvfb-run -a -e /dev/stderr -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir "$build" --output-on-failure -j2
zelvo_stage "Wayland smoke test" bash "$root/scripts/wayland-smoke.sh" "$build"
zelvo_stage "ASan and UBSan" bash "$root/scripts/sanitize-test.sh"
zelvo_stage "ThreadSanitizer" bash "$root/scripts/tsan-test.sh"
zelvo_stage "fuzz targets" bash "$root/scripts/fuzz.sh"
collect_background_stage "kernel rig"
collect_background_stage "Linux packages"
[ "${ZELVO_SKIP_WINDOWS:-0}" = 1 ] || collect_background_stage "Windows and its packages"
