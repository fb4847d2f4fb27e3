#!/usr/bin/env bash
# Runs a command (the test suite: `tests/tools/run_leaving_nothing.sh make
# test`) with TMPDIR set to a scratch directory of its own, where every test
# makes its directories (the program's, the tmux panes' and their servers'
# working directories). Afterwards no process may be left whose working
# directory or command line lies in it: each one left is listed and the
# script fails. The scratch directory is removed.
set -uo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGUMENT]..." >&2
  exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/crform-suite-XXXXXX") || exit 2
TMPDIR="$scratch" "$@"
status=$?

# A process killed at the very end may take a moment to be gone.
left=""
for attempt in 1 2 3 4 5; do
  left=""
  for dir in /proc/[0-9]*; do
    cwd=$(readlink "$dir/cwd" 2>/dev/null) || continue
    args=$(tr '\0' ' ' < "$dir/cmdline" 2>/dev/null) || continue
    case "$cwd" in
      "$scratch"*) ;;
      *) case "$args" in *"$scratch"*) ;; *) continue ;; esac ;;
    esac
    left+="  ${dir#/proc/} (in ${cwd#"$scratch"/}): $args"$'\n'
  done
  [ -z "$left" ] && break
  sleep 1
done

rm -rf "$scratch"
if [ -n "$left" ]; then
  echo "run_leaving_nothing: still running after '$*':" >&2
  printf '%s' "$left" >&2
  [ "$status" -eq 0 ] && status=1
fi
exit "$status"
