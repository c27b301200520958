#!/usr/bin/env bash
# The main job's session (scripts/demo_session.sh) with the test host and the plug-in under
# Valgrind's memcheck: fails on any memory error or definite leak; prints Valgrind's count of both,
# and on a failure its whole report.
#   scripts/demo_valgrind.sh PLUGIN KIVHOST
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Symbols of the plug-in are kept after its unload, so that a leak from it shows where it came from.
memcheck="valgrind --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=99 --keep-debuginfo=yes"
status=0
"$root/scripts/demo_session.sh" --check --under "$memcheck --log-file=$work/memcheck.%p.log" "$1" "$2" \
  >"$work/session.txt" 2>&1 || status=$?
grep -hE "definitely lost:|ERROR SUMMARY:" "$work"/memcheck.*.log
if ((status != 0)); then
  echo "FAILED: the session under Valgrind (exit $status):"
  tail -n 30 "$work/session.txt"
  cat "$work"/memcheck.*.log
fi
exit "$status"
