#!/usr/bin/env bash
# Instructions per contact in the timed part of a benchmark that feeds a connection, counted by
# callgrind over one iteration: a figure that does not move with the processor or the machine's
# load, unlike the times.
#   bench/instructions.sh BUILD_DIR PROGRAM FILTER CONTACTS
#   e.g. bench/instructions.sh build ReceivePathBench 'ReceivePath$' 10000
set -euo pipefail
if [ $# -ne 4 ]; then
  echo "usage: $0 BUILD_DIR PROGRAM FILTER CONTACTS" >&2
  exit 2
fi
build=$1 program=$2 filter=$3 contacts=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$scratch/callgrind.out" --toggle-collect='TimedFeed*' \
  "$build/bench/$program" --benchmark_filter="$filter" --benchmark_min_time=0 --benchmark_repetitions=1 \
  >"$scratch/output" 2>&1 || { cat "$scratch/output" >&2; exit 1; }
total=$(callgrind_annotate "$scratch/callgrind.out" | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
echo "$program $filter: $total instructions, $((total / contacts)) per contact"
