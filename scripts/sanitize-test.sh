#!/usr/bin/env bash
# Builds every Linux test target a second time with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# them all, the window tests under a virtual X server. Any report ends its test process with a failure, so
# CTest's closing summary counts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELVO_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
sanitizers="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"

# ZELVO_SANITIZE_BUILD_ONLY=1 only builds, ZELVO_SANITIZE_RUN_ONLY=1 only runs (scripts/stress-test.sh).
if [ "${ZELVO_SANITIZE_RUN_ONLY:-0}" != 1 ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="$sanitizers" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  cmake --build "$build" -j2
fi
[ "${ZELVO_SANITIZE_BUILD_ONLY:-0}" != 1 ] || exit 0

# Allocation stacks come from the fast (frame pointer) unwinder: the slow one unwound every allocation of the
# window tests and made them ten times slower (the fault matrix 160-200 s instead of 19). A stack cut short in a
# toolkit library without frame pointers still names that library, which is what the suppressions match; and
# a shorter stack can only match fewer of them, so no leak of ours is hidden by it.
export ASAN_OPTIONS="detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan-toolkit.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
xvfb-run -a -e /dev/stderr -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir "$build" --output-on-failure -j2
