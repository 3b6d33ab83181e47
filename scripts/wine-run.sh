#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest and test discovery (the cross build's emulator), without
# address-space randomization: see scripts/windows-env.sh for the Wine starts that randomization ends at once.
set -u
if [ $(( 0x$(cat /proc/$$/personality) & 0x0040000 )) -eq 0 ]; then
  exec setarch "$(uname -m)" --addr-no-randomize "$BASH" "$0" "$@"
fi
out="$(mktemp)"
err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT

# Into files, not pipes: processes Wine starts on demand (its services) inherit the program's standard
# streams and would hold a pipe open long after the program ended.
wine "$@" >"$out" 2>"$err"
status=$?
cat "$out"
cat "$err" >&2
exit "$status"
