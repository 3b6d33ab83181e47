#!/usr/bin/env bash
# The Windows side in one go: wxMSW (built once into the cache), the cross build, the test programs under
# Wine, and the smoke check of the configurator's window. Exits non-zero when any step fails.
set -uo pipefail
# shellcheck source=scripts/windows-env.sh
source "$(dirname "$0")/windows-env.sh"

# shellcheck source=scripts/lib.sh
source "$zelvo_root/scripts/lib.sh"
started=$(date +%s)
failed=0
# One step: its time is noted, and a failure fails the whole but lets the other steps run.
step() {  # step <name> <command...>
  zelvo_stage "$@" || { failed=1; return 1; }
}

# Test discovery while building and the window tests open windows: one private X server for both, and a
# Wine server of this prefix that is started under it.
zelvo_stop_wineserver
zelvo_start_xvfb || exit 1
zelvo_start_wineserver
zelvo_leave_windows_unmanaged
trap 'zelvo_stop_wineserver; zelvo_stop_xvfb' EXIT

# The checks of the built programs: each has a Wine prefix and an X server of its own.
window_checks() {
  local app="$zelvo_windows_build/app/zelvo-configurator.exe"
  zelvo_stage_lines=()
  failed=0
  if [ -f "$app" ]; then
    step "DLL imports" bash -c "
      objdump -p '$app' | awk '/DLL Name:/ {print tolower(\$3)}' | sort -u > '$zelvo_windows_build/imports.txt'
      if grep -vE '^(kernel32|user32|gdi32|comdlg32|winmm|shell32|shlwapi|comctl32|ole32|oleaut32|uuid|rpcrt4|advapi32|version|ws2_32|wininet|oleacc|uxtheme|setupapi|msvcrt|imm32|dwmapi|api-ms-win-[a-z0-9-]+)\.dll\$|^winspool\.drv\$' '$zelvo_windows_build/imports.txt'; then
        echo 'imports a DLL that is not part of Windows'; exit 1
      fi"
    step "window at 192 DPI" "$zelvo_root/scripts/windows-hidpi-test.sh"
    step "smoke under Wine" "$zelvo_root/scripts/windows-smoke.sh" "$app"
    step "screen reader (MSAA)" "$zelvo_root/scripts/windows-screen-reader-test.sh"
  else
    zelvo_stage_lines+=("  smoke under Wine: skipped (no app built)")
  fi
  printf '%s\n' "${zelvo_stage_lines[@]}" >"$checks_summary"
  return $failed
}

# ZELVO_WINDOWS_CTEST_EXCLUDE takes a ctest regular expression of tests to leave out (e.g. '^window\.').
exclude="${ZELVO_WINDOWS_CTEST_EXCLUDE:-}"
if step "wxMSW (cached)" "$zelvo_root/scripts/build-wxmsw.sh" &&
   step "cross build" "$zelvo_root/scripts/windows-build.sh"; then
  # The checks mostly wait for Wine and share nothing with the tests, so they run beside them; their output
  # follows the tests'.
  checks_log="$(mktemp)"
  checks_summary="$(mktemp)"
  window_checks >"$checks_log" 2>&1 &
  checks_pid=$!
  step "tests under Wine" ctest --test-dir "$zelvo_windows_build" --output-on-failure --timeout 300 \
    -j"${ZELVO_JOBS:-2}" ${exclude:+-E "$exclude"}
  [ -z "$exclude" ] || zelvo_stage_lines+=("  (tests matching '$exclude' not run)")
  wait "$checks_pid" || failed=1
  echo "=== the checks that ran beside the tests"
  cat "$checks_log"
  while IFS= read -r line; do zelvo_stage_lines+=("$line"); done <"$checks_summary"
  rm -f "$checks_log" "$checks_summary"
fi

echo
echo "=== Windows summary"
zelvo_print_stages "$started"
exit $failed
