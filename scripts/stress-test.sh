#!/usr/bin/env bash
# Runs the test suites again and again on a machine kept busy, to find the tests that fail only now and then.
# Not part of scripts/test.sh. Each suite runs its count of times beside scripts/neighbour-load.sh (stress-ng on
# every core, another QEMU guest and a parallel compile, as on a developer's machine), then once more pinned to a
# single core (taskset) without the extra load. At the end: every test that failed, with
# how often, per suite; the exit status is non-zero when any run failed.
#
#   scripts/stress-test.sh [linux] [sanitize] [tsan] [windows] [kernel]     (default: all five)
#
# Counts (ZELVO_STRESS_<SUITE>=N overrides): linux 20, sanitize 5, tsan 5, windows 5, kernel 3. The suites are
# built once first, without the load; the builds are those of scripts/test.sh (build, build-sanitize,
# build-tsan, build-windows). Logs of failed runs are kept in build-stress/.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
logs="$root/build-stress"
mkdir -p "$logs"
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zelvo/ccache}" CCACHE_BASEDIR="$root"
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache

suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(linux sanitize tsan windows kernel)
declare -A count=([linux]=${ZELVO_STRESS_LINUX:-20} [sanitize]=${ZELVO_STRESS_SANITIZE:-5}
                  [tsan]=${ZELVO_STRESS_TSAN:-5} [windows]=${ZELVO_STRESS_WINDOWS:-5} [kernel]=${ZELVO_STRESS_KERNEL:-3})
for suite in "${suites[@]}"; do
  [ -n "${count[$suite]:-}" ] || { echo "unknown suite '$suite' (linux sanitize tsan windows kernel)" >&2; exit 2; }
done
bash "$root/scripts/install-deps.sh" --linux-only

xvfb_ctest() { xvfb-run -a -e /dev/stderr -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir "$1" --output-on-failure "${@:2}"; }
build_suite() {
  case "$1" in
    linux)    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Debug >/dev/null && cmake --build "$root/build" -j2 ;;
    sanitize) ZELVO_SANITIZE_BUILD_ONLY=1 bash "$root/scripts/sanitize-test.sh" ;;
    tsan)     ZELVO_TSAN_BUILD_ONLY=1 bash "$root/scripts/tsan-test.sh" ;;
    windows)  bash "$root/scripts/windows-build.sh" ;;
    kernel)   cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Debug >/dev/null &&
              cmake --build "$root/build" --target zelvo_kernel_tests -j2 ;;
  esac
}
run_suite() {
  case "$1" in
    linux)    xvfb_ctest "$root/build" -j2 ;;  # as scripts/test.sh runs them
    sanitize) ZELVO_SANITIZE_RUN_ONLY=1 bash "$root/scripts/sanitize-test.sh" ;;
    tsan)     ZELVO_TSAN_RUN_ONLY=1 bash "$root/scripts/tsan-test.sh" ;;
    windows)  bash "$root/scripts/windows-test.sh" ;;
    kernel)   bash "$root/scripts/kernel-test.sh" "$root/build" ;;
  esac
}
# The names of what failed in one run's log: ctest's list, GoogleTest's own lines (the kernel rig's guest),
# and the Windows script's failed steps.
failed_names() {
  awk '/The following tests FAILED:/ { list = 1; next }
       list && /^[[:space:]]+[0-9]+ - / { print $3; next }
       list { list = 0 }
       /^\[  FAILED  \] [A-Za-z_0-9\/.]+ \(/ { print $4 }
       /^[A-Za-z].* FAILED +[0-9]+s$/ { sub(/ +FAILED.*/, ""); print "step: " $0 }' "$1" | sort -u
}

# The single-core run takes the first core this script may use, so that runs confined to different cores (taskset)
# stay apart.
one_core=$(awk '/^Cpus_allowed_list:/ { split($2, first, /[-,]/); print first[1] }' /proc/self/status)
load_pid=""
stop_load() { [ -z "$load_pid" ] || kill "$load_pid" 2>/dev/null; wait "$load_pid" 2>/dev/null; load_pid=""; }
trap stop_load EXIT

declare -A failures=() runs_failed=() took=()
record() {  # record <suite> <label> <status> <log>
  local names
  [ "$3" -eq 0 ] && { rm -f "$4"; return; }
  runs_failed[$1]=$(( ${runs_failed[$1]:-0} + 1 ))
  names=$(failed_names "$4")
  [ -n "$names" ] || names="(run failed with status $3, no test named; see the log)"
  while IFS= read -r name; do failures["$1|$name"]=$(( ${failures["$1|$name"]:-0} + 1 )); done <<<"$names"
  echo "  $2 failed (status $3): $(echo "$names" | paste -sd, -); log kept: $4"
}

for suite in "${suites[@]}"; do
  echo "=== $suite: building"
  build_suite "$suite" >"$logs/$suite-build.log" 2>&1 || { echo "building $suite failed: $logs/$suite-build.log"; exit 1; }
  t0=$(date +%s)
  bash "$root/scripts/neighbour-load.sh" >"$logs/$suite-load.log" 2>&1 &
  load_pid=$!
  # It says so once all of it runs (the first time it may download a kernel).
  until grep -q '^neighbour load running:' "$logs/$suite-load.log"; do
    kill -0 "$load_pid" 2>/dev/null || { echo "the neighbour load did not start: $logs/$suite-load.log"; exit 1; }
    sleep 1
  done
  for i in $(seq 1 "${count[$suite]}"); do
    log="$logs/$suite-loaded-$i.log"
    run_suite "$suite" >"$log" 2>&1
    status=$?
    echo "  $suite run $i of ${count[$suite]} under load: $([ $status -eq 0 ] && echo ok || echo FAILED)"
    record "$suite" "run $i under load" "$status" "$log"
  done
  stop_load
  rm -f "$logs/$suite-load.log"
  log="$logs/$suite-one-core.log"
  taskset -c "$one_core" bash -c "$(declare -f xvfb_ctest run_suite); root='$root'; run_suite $suite" >"$log" 2>&1
  status=$?
  echo "  $suite on one core: $([ $status -eq 0 ] && echo ok || echo FAILED)"
  record "$suite" "run on one core" "$status" "$log"
  took[$suite]=$(( $(date +%s) - t0 ))
done

echo "=== stress test: failures per suite"
total=0
for suite in "${suites[@]}"; do
  echo "$suite: $(( ${count[$suite]} + 1 )) runs ($((${count[$suite]})) under load, 1 on one core) in ${took[$suite]} s, ${runs_failed[$suite]:-0} failed"
  for key in "${!failures[@]}"; do
    [ "${key%%|*}" = "$suite" ] && printf '  %3d x %s\n' "${failures[$key]}" "${key#*|}"
  done
  total=$(( total + ${runs_failed[$suite]:-0} ))
done
echo "stress test: $total failed runs"
[ "$total" -eq 0 ]
