#!/usr/bin/env bash
# zelvo-cli.exe in Wine's console as a user sees it: a tmux pane is the terminal, Wine draws its console into
# it, and the pane is read back. German text must come out whole, no escape sequence may show as text, and the
# rows must not pile up with every redraw.
#   wine_console_case.sh <zelvo-cli.exe>
set -uo pipefail
cli="$1"
work="$(mktemp -d)"
socket="zelvo-console-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Wine's console takes its size from the terminal; 100 columns leave every row room.
tmux -L "$socket" -f /dev/null new-session -d -x 100 -y 50 \
  "ZELVO_LANGUAGE=en ZELVO_SIMULATED_TIME=instant setarch $(uname -m) --addr-no-randomize wine '$cli' --language de --simulated program --press F5; echo EXIT=\$?; sleep 120"
for _ in $(seq 600); do
  tmux -L "$socket" capture-pane -p -S -200 >"$work/pane" 2>/dev/null
  grep -q "EXIT=" "$work/pane" && break
  sleep 0.1
done
pane="$(grep -v '^$' "$work/pane")"
echo "$pane"
echo "$pane" | grep -q "EXIT=0" || fail "the run did not end well"
[ "$(echo "$pane" | grep -cE '^#[12] zelvo foot switch \(Seriennummer (4711|815)\): bestätigt$')" -eq 2 ] ||
  fail "each device's verdict once, in German"
echo "$pane" | grep -q "nicht unterstützt\|Nicht unterstützt" || fail "the unsupported device's row"
echo "$pane" | grep -q "Ã" && fail "UTF-8 shown in another code page"
echo "$pane" | grep -qE '\[[0-9]*[AK]|\[1A|'$'\x1b' && fail "an escape sequence shown as text"
# A redrawn row stays one line; where the console cannot redraw, every step is one line: checking the channel,
# programming, waiting for the letter, the verdict.
for serial in 4711 815; do
  rows="$(echo "$pane" | grep -c "(Seriennummer $serial)")"
  [ "$rows" -le 4 ] || fail "device $serial takes $rows lines"
done
echo "ok"
