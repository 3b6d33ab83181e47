#!/usr/bin/env bash
# zelvo-cli as a shell script and a terminal meet it (POSIX only): signals, pipes, two writers, the bar in
# an 80-column terminal, key names from a keyboard layout.
#   shell_cases.sh <zelvo-cli> <case>
# Emulated devices on real time, where the case needs a run that lasts; every wait is for a condition.
set -uo pipefail
cli="$1"
case_name="$2"
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
export ZELVO_LANGUAGE=en ZELVO_LOCK_DIR="$work"
unset ZELVO_SIMULATED_TIME

fail() { echo "FAIL: $*" >&2; exit 1; }

# Waits up to a minute for the file to contain the pattern.
wait_for() {
  local file="$1" pattern="$2"
  for _ in $(seq 600); do
    grep -q -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "\"$pattern\" never appeared in $file: $(cat "$file" 2>/dev/null)"
}

case "$case_name" in
ctrl_c_stops_the_calling_script)
  # The script's own shell would carry on after an exit status; a death by SIGINT stops it.
  cat >"$work/script.sh" <<SCRIPT
"$cli" --simulated program --press F5 >"$work/first.out" 2>"$work/first.err"
echo "first ended \$?" >"$work/after-first"
"$cli" --simulated program --press F6 >"$work/second.out" 2>&1
SCRIPT
  # Ctrl+C signals the terminal's foreground process group: the script's shell and the program alike.
  set -m
  bash "$work/script.sh" &
  script=$!
  set +m
  wait_for "$work/first.err" "4711): programming"
  kill -INT -- "-$script"
  wait "$script"
  status=$?
  [ "$status" -ne 0 ] || fail "the script went on after Ctrl+C (status $status)"
  [ ! -e "$work/second.out" ] || fail "the second program ran: $(cat "$work/second.out")"
  grep -q "first ended 130" "$work/after-first" 2>/dev/null && fail "bash saw an exit status, not a signal"
  grep -q "^#1 .*4711): interrupted, old assignment kept$" "$work/first.out" ||
    fail "verdicts: $(cat "$work/first.out")"
  # Both devices were written together: neither kept the stopped frame.
  grep -q "^#2 .*815): interrupted, old assignment kept$" "$work/first.out" || fail "verdicts: $(cat "$work/first.out")"
  ;;
sigterm_ends_with_143)
  "$cli" --simulated program --press F5 >"$work/out" 2>"$work/err" &
  pid=$!
  wait_for "$work/err" "4711): programming"
  kill -TERM $pid
  wait $pid
  status=$?
  [ "$status" -eq 143 ] || fail "status $status, expected 143"
  grep -q "interrupted, old assignment kept" "$work/out" || fail "verdicts: $(cat "$work/out")"
  ;;
broken_pipe_on_stderr_keeps_the_run_going)
  # stderr into a pipe whose reader is gone before the first write, stdout into the file: every device gets its
  # verdict there. (The pipe is made so, not raced for, and SIGPIPE is as a shell leaves it.)
  ZELVO_SIMULATED_TIME=instant python3 -c '
import os, signal, sys
signal.signal(signal.SIGPIPE, signal.SIG_DFL)
reader, writer = os.pipe()
os.close(reader)
os.dup2(writer, 2)
os.execvp(sys.argv[1], sys.argv[1:])' "$cli" --simulated program --press F5 >"$work/out.txt"
  [ "$(grep -c ': verified$' "$work/out.txt")" -eq 2 ] || fail "out.txt: $(cat "$work/out.txt")"
  ;;
unwritable_stdout_is_a_failure)
  ZELVO_SIMULATED_TIME=instant "$cli" --simulated program --press F5 >/dev/full 2>"$work/err"
  status=$?
  [ "$status" -eq 6 ] || fail "status $status into /dev/full, expected 6"
  ZELVO_SIMULATED_TIME=instant "$cli" --simulated list >&- 2>"$work/err"
  status=$?
  [ "$status" -eq 6 ] || fail "status $status with stdout closed, expected 6"
  ;;
second_writer_is_refused_or_waits)
  "$cli" --simulated program --press F5 >"$work/first.out" 2>"$work/first.err" &
  first=$!
  wait_for "$work/first.err" "4711): programming"
  ZELVO_SIMULATED_TIME=instant "$cli" --simulated --json program --press F6 >"$work/second.out" 2>"$work/second.err"
  status=$?
  [ "$status" -eq 5 ] || fail "second writer: status $status, expected 5"
  grep -q '"status":"busy"' "$work/second.out" || fail "second writer said: $(cat "$work/second.out")"
  grep -q "programming \.\.\." "$work/second.err" && fail "the second writer wrote: $(cat "$work/second.err")"
  ZELVO_SIMULATED_TIME=instant "$cli" --simulated program --press F6 --wait >"$work/third.out" 2>"$work/third.err" &
  third=$!
  wait_for "$work/third.err" "waiting for it to finish"
  kill -TERM $first
  wait $first
  wait $third
  status=$?
  [ "$status" -eq 0 ] || fail "the waiting writer: status $status: $(cat "$work/third.err")"
  ;;
keys_follow_the_keyboard_layout)
  # Without a display the layout named for XKB decides: "z" on a German keyboard is usage 0x1C.
  out="$(env -u DISPLAY XKB_DEFAULT_LAYOUT=de ZELVO_SIMULATED_TIME=instant "$cli" --simulated --json program \
    --press "Strg+z" --release "ß")" || fail "status $?: $out"
  echo "$out" | grep -q '"press":{"keycode":"0x011C","usage":28' || fail "$out"
  echo "$out" | grep -q '"release":{"keycode":"0x002D","usage":45,"modifiers":\[\],"label":"ß"}' || fail "$out"
  # Without any XKB data the US names serve, and xkbcommon's complaints stay off stderr.
  out="$(env -u DISPLAY XKB_DEFAULT_LAYOUT=de XKB_CONFIG_ROOT="$work" "$cli" keys 2>"$work/keys.err")" ||
    fail "status $?: $(cat "$work/keys.err")"
  [ ! -s "$work/keys.err" ] || fail "stderr without XKB data: $(cat "$work/keys.err")"
  grep -qx '0x1D  z' <<<"$out" || fail "no US name for 0x1D without XKB data: $out"
  ;;
assignment_from_a_pipe_and_unreadable_files)
  # "--from -" reads standard input, also a pipe; a file that cannot be read names the system's reason.
  saved="$(dirname "$0")/assignments/ctrl-shift-f13.json"
  out="$(cat "$saved" | ZELVO_SIMULATED_TIME=instant "$cli" --simulated --json program --from - 2>/dev/null)" || fail "status $?: $out"
  echo "$out" | grep -q '"press":{"keycode":"0x0368"' || fail "$out"
  out="$(ZELVO_SIMULATED_TIME=instant "$cli" --simulated program --from /dev/stdin <"$saved" 2>/dev/null)" || fail "status $?: $out"
  [ "$(grep -c ': verified$' <<<"$out")" -eq 2 ] || fail "$out"
  for unreadable in "$work" "$work/missing.json"; do
    err="$("$cli" --simulated program --from "$unreadable" 2>&1)"
    status=$?
    [ $status -eq 2 ] && grep -qE '^\((Is a directory|No such file or directory)\)$' <<<"$err" || fail "status $status: $err"
  done
  ;;
bar_fits_an_80_column_terminal)
  # A redrawn line that wraps leaves its first rows behind at every step, and four devices written at once
  # redraw four rows; read the pane back and look.
  for language in en de; do
    # A server of its own per language: kill-server returns before the old server has left its socket, and a
    # new session on the same socket could reach the server that is just ending.
    socket="zelvo-test-$$-$language"
    tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 40 \
      "ZELVO_LANGUAGE=$language ZELVO_SIMULATED_TIME=instant ZELVO_SIMULATED_SERIALS=4711,815,42,7 '$cli' --simulated program --press F5; echo EXIT=\$?; sleep 60"
    for _ in $(seq 300); do
      tmux -L "$socket" capture-pane -p >"$work/pane" 2>/dev/null
      grep -q "EXIT=" "$work/pane" && break
      sleep 0.1
    done
    tmux -L "$socket" kill-server
    grep -q "EXIT=0" "$work/pane" || fail "$language: the run did not end well: $(cat "$work/pane")"
    grep -qE '\[[#-]+\]|programming|programmiert|verifying|geprüft' "$work/pane" &&
      fail "$language: stale progress rows: $(cat "$work/pane")"
    [ "$(grep -cE '^#[1-4] .*: (verified|bestätigt)$' "$work/pane")" -eq 4 ] ||
      fail "$language: each verdict once: $(cat "$work/pane")"
  done
  ;;
*)
  fail "no case $case_name"
  ;;
esac
echo "ok: $case_name"
