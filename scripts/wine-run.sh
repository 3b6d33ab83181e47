#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest and test discovery (the cross build's emulator).
# A Wine start can end before the program prints a single byte (seen on a fresh machine: a test that failed
# after 0.02 s with no output at all). Only such a start is run once more; a start that printed anything keeps
# its result, so a real test failure is never hidden. Each retry is said on stderr and added to the file named
# by ZELVO_WINE_RETRY_LOG, which scripts/windows-test.sh reports in its summary.
set -u
out="$(mktemp)"
err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT

# Into files, not pipes: processes Wine starts on demand (its services) inherit the program's standard
# streams and would hold a pipe open long after the program ended.
run() {
  wine "$@" >"$out" 2>"$err"
  status=$?
  cat "$out"
  cat "$err" >&2
}

run "$@"
if [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
  note="wine-run: $(basename "$1") ${*:2} ended with status $status without any output; started once more"
  echo "$note" >&2
  if [ -n "${ZELVO_WINE_RETRY_LOG:-}" ]; then echo "$note" >>"$ZELVO_WINE_RETRY_LOG"; fi
  run "$@"
fi
exit "$status"
