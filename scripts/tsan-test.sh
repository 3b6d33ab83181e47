#!/usr/bin/env bash
# Builds the tests whose code runs threads with ThreadSanitizer and runs them: the simulation's delivery thread,
# the Linux backend's key reader (on the fake /sys and /dev), the run's rules over both, the command line, and
# the window, whose GuiThreadBackend hands reports from those threads to the toolkit's. A data race ends its
# test process with a failure, so CTest's closing summary counts it. The only suppressions are the toolkit's own
# internals (tests/sanitizer/tsan-toolkit.supp).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELVO_TSAN_BUILD_DIR:-$root/build-tsan}"
flags="-fsanitize=thread -fno-omit-frame-pointer -O1 -g"
targets=(zelvo_core_tests zelvo_emulated_tests zelvo_simulated_backend_tests zelvo_run_over_simulation_tests
         zelvo_linux_backend_tests zelvo_cli_tests zelvo-cli zelvo_window_tests)

# ZELVO_TSAN_BUILD_ONLY=1 only builds, ZELVO_TSAN_RUN_ONLY=1 only runs (scripts/stress-test.sh).
if [ "${ZELVO_TSAN_RUN_ONLY:-0}" != 1 ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
  cmake --build "$build" -j2 --target "${targets[@]}"
fi
[ "${ZELVO_TSAN_BUILD_ONLY:-0}" != 1 ] || exit 0

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizer/tsan-toolkit.supp"
# Left out: the programs not built above (no threads of ours: key tables, the kernel rig's guest), the
# screen-reader walk, a Python script that drives the demo program over the accessibility bus, and the foreign-lamp
# sweep of all but one firmware: the sweep runs on the stepped clock on one thread, so one member takes its code
# through ThreadSanitizer; every member runs in the Debug and the ASan stages (under this sanitizer each costs
# about 38 processor seconds).
xvfb-run -a -e /dev/stderr -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir "$build" --output-on-failure -j2 \
  -E '_NOT_BUILT$|^window[.]ScreenReader$|ForeignLampSweep[.].*/(held_start|every_report|every_report_timeout|sampled|sampled_never_resync|serial_digits_only)( |$)'
