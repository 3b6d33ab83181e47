#!/usr/bin/env bash
# Pedals, devices and what each one holds, over several calls of zelvo-cli as a user makes them: the emulated
# devices keep what they store in ZELVO_SIMULATED_STATE, the program remembers beside it.
#   pedal_cases.sh <zelvo-cli>
set -uo pipefail
cli="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ZELVO_LANGUAGE=en ZELVO_SIMULATED_TIME=instant ZELVO_SIMULATED_STATE="$work/state" ZELVO_LOCK_DIR="$work"
memory="$work/state.devices.json"

fail() { echo "FAIL: $*" >&2; exit 1; }
zc() { "$cli" --simulated "$@" >"$work/out" 2>"$work/err"; }
expect_status() {
  local wanted="$1" got="$2"
  [ "$got" -eq "$wanted" ] || fail "status $got, expected $wanted; out: $(cat "$work/out"); err: $(cat "$work/err")"
}
expect_out() { grep -q -- "$1" "$work/out" || fail "\"$1\" not in the output: $(cat "$work/out")"; }
expect_err() { grep -q -- "$1" "$work/err" || fail "\"$1\" not in the messages: $(cat "$work/err")"; }

# A three-pedal and a one-pedal device, each with a setup of its own, in one run from a version 2 file.
cat >"$work/desk.json" <<'JSON'
{ "format": "zelvo-assignment", "version": 2,
  "devices": [
    { "serial": "4711", "name": "left desk", "setup": { "pedalCount": 3, "pedals": [
      { "press": { "usage": 62 }, "release": null, "repeat": false },
      { "press": { "usage": 63 }, "release": null, "repeat": true },
      { "press": { "usage": 64, "modifiers": ["Shift"] }, "release": null, "repeat": false } ] } },
    { "serial": "815", "setup": { "pedalCount": 1, "pedals": [
      { "press": { "usage": 65 }, "release": { "usage": 66 }, "repeat": false } ] } } ] }
JSON
zc program --from "$work/desk.json"; expect_status 0 $?
expect_out "^#1 left desk (serial 4711): verified$"
expect_out "^#2 zelvo foot switch (serial 815): verified$"
# Each device holds exactly its own payload: pedal by pedal, and nothing of the other's.
grep -qx "4711 003E:0000:0 003F:0000:1 0240:0000:0 0000:0000:0 0000:0000:0 0000:0000:0 0000:0000:0 0000:0000:0" \
  "$work/state" || fail "4711 stored: $(cat "$work/state")"
grep -qx "815 0041:0042:0 0000:0000:0 0000:0000:0 0000:0000:0 0000:0000:0 0000:0000:0 0000:0000:0 0000:0000:0" \
  "$work/state" || fail "815 stored: $(cat "$work/state")"

# The next process: every pedal sends its own key, and check names it.
ZELVO_SIMULATED_PRESSES=4711:1,4711:2,4711:3,815 zc check --count 4 --timeout 10; expect_status 0 $?
expect_out "^F5    #1 left desk (serial 4711), pedal 1$"
expect_out "^F6    #1 left desk (serial 4711), pedal 2$"
expect_out "^Shift + F7    #1 left desk (serial 4711), pedal 3$"
expect_out "^F8    #2 zelvo foot switch (serial 815), pedal 1$"
zc list; expect_status 0 $?
expect_out "^    3 pedals: F5 · F6 · Shift + F7$"
expect_out "^    1 pedal: F8 / F9$"
zc --json list; expect_status 0 $?
expect_out '"name":"left desk","pedalCount":3'
expect_out '"holds":{"state":"verified","text":"F5 · F6 · Shift + F7","lastVerified":{"at":"20'

# Pedal 1 alone: the pedals this program knows keep their keys.
zc program --device 4711 --press F2; expect_status 0 $?
grep -q "^4711 003B:0000:0 003F:0000:1 0240:0000:0 " "$work/state" || fail "4711 stored: $(cat "$work/state")"
[ ! -s "$work/err" ] || ! grep -q "Warning" "$work/err" || fail "warned although every pedal is known: $(cat "$work/err")"

# An unconfirmed run leaves the keys unknown; the verified device beside it is untouched.
ZELVO_SIMULATED_FAULTS=815=no-ack zc program --press F3; expect_status 1 $?
zc list
expect_out "^    1 pedal: unknown since an unconfirmed run$"
expect_out "^    3 pedals: F3 · F6 · Shift + F7$"
# Now 815's keys are unknown: a run with three pedals for it warns about pedals 2 and 3.
zc program --device 815 --pedals 3 --press F4; expect_status 0 $?
expect_err "Warning: #2 zelvo foot switch (serial 815) has 3 pedals; what pedal 2, 3 sends is not known"

# Nothing is written when a device named is missing, or a pedal is beyond a device's count.
cp "$work/state" "$work/state.before"
zc program --device 4711 --device 999 --press F1; expect_status 3 $?
expect_err "No programmable device with the serial number 999 is attached; nothing was written."
zc program --device 4711 --pedals 2 --pedal 3 --press F1; expect_status 2 $?
printf '{"format":"zelvo-devices","version":1,"devices":[{"serial":"815","holds":"verified"}]}' >"$memory.tmp"
cmp -s "$work/state" "$work/state.before" || fail "a refused run wrote: $(diff "$work/state.before" "$work/state")"

# A name, given and taken away.
zc name 815 "right desk"; expect_status 0 $?
zc list; expect_out "^#2 right desk (serial 815)"
zc --json name 815 ""; expect_status 0 $?
expect_out '"command":"name","status":"ok","exitCode":0,"error":null,"serial":"815","name":""'

# A damaged memory is kept aside and said in the chosen language; the devices keep what they store.
mv "$memory.tmp" "$memory"
zc --language de list; expect_status 0 $?
expect_err "Die Datei der gemerkten Geräte \"$memory\" war beschädigt. Sie liegt jetzt als \"state.devices.json.damaged-"
ls "$work"/state.devices.json.damaged-* >/dev/null 2>&1 || fail "the damaged file was not kept: $(ls "$work")"
expect_out "^    1 Pedal (Zahl nicht angegeben): hier noch nicht programmiert$"
echo "pedal cases passed"
