# Pieces the scripts share; sourced, not run.
# shellcheck shell=bash

# --- Caches made aside -------------------------------------------------------------------------------------------
# A cache directory (a kernel tree, a Debian tree, a Wine prefix) is filled in a directory of its own beside it and
# renamed into place once complete: a run that starts meanwhile never sees half of it, one cut short leaves no
# remnant that later runs would take for a whole one, and of two runs filling at once the second to finish drops
# its copy.

# zelvo_aside <cache directory>: makes and prints a fresh directory beside it to fill.
zelvo_aside() {
  mkdir -p "$(dirname "$1")"
  mktemp -d "$1.filling.XXXXXX"
}

# zelvo_into_place <filled directory> <cache directory> [command that removes, e.g. sudo]: renames the one to the
# other; when another run put its copy there first, drops ours and returns 1.
zelvo_into_place() {
  if mv -T "$1" "$2" 2>/dev/null; then
    return 0
  fi
  ${3:-} rm -rf "$1"
  return 1
}

# --- Stage timing ------------------------------------------------------------------------------------------------
# Each stage's wall time and its processor time (user and system, of all its processes): on a machine shared with
# other work, the wall time alone says little about a stage's own cost.
zelvo_stage_lines=()

# zelvo_with_cpu_time <file> <command...>: runs the command and writes the processor seconds of all its processes
# to the file; keeps its exit status.
zelvo_with_cpu_time() {
  local file="$1" status=0
  shift
  "$@" || status=$?
  # times: the shell's own user and system time, then its children's, as 1m2.345s; in a pipe it would run in a
  # new process, which has used nothing yet.
  times >"$file.times"
  awk '{ split($0, t, /[ms]+/); sum += t[1] * 60 + t[2] + t[3] * 60 + t[4] } END { printf "%.0f\n", sum }' \
    "$file.times" >"$file"
  rm -f "$file.times"
  return $status
}

# zelvo_note_stage <name> <status> <start time> <processor seconds> [<end time>]: prints the stage's line and keeps
# it for zelvo_print_stages.
zelvo_note_stage() {
  local result line
  result=$([ "$2" -eq 0 ] && echo ok || echo FAILED)
  line="$(printf '%-28s %-6s %5d s wall %6s s CPU' "$1" "$result" $(( ${5:-$(date +%s)} - $3 )) "$4")"
  zelvo_stage_lines+=("  $line")
  echo "=== stage: $line"
}

# zelvo_stage <name> <command...>: runs one stage (in a subshell, for its own processor time) and notes it;
# returns its exit status.
zelvo_stage() {
  local name="$1" t0 status=0 cpu
  shift
  t0=$(date +%s)
  cpu="$(mktemp)"
  echo "=== stage: $name"
  (zelvo_with_cpu_time "$cpu" "$@") || status=$?
  zelvo_note_stage "$name" $status "$t0" "$(cat "$cpu" 2>/dev/null)"
  rm -f "$cpu" "$cpu.times"
  return $status
}

# zelvo_print_stages <start time of the whole run>: every stage noted so far, and the whole run's wall time.
zelvo_print_stages() {
  echo "=== time per stage"
  printf '%s\n' "${zelvo_stage_lines[@]}"
  echo "  $(printf '%-28s %-6s %5d s wall' 'all' '' $(( $(date +%s) - $1 )))"
}
