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

# The toolkit's libraries have no frame pointers: only the slow unwinder gives leak stacks deep enough to tell
# a toolkit cache (suppressed, see the file) from a leak of ours.
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:strict_init_order=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan-toolkit.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$build" --output-on-failure -j2
