#!/usr/bin/env bash
# Runs every fuzz target of each build folder for SECONDS on a copy of its seed corpus (so the
# committed corpus stays as it is), JOBS side by side (default: the number of cores). A target's
# own libFuzzer flags stand in its source on a line "// libFuzzer flags: ..."; -f adds flags to
# every run (for long hunts: "-fork=1 -ignore_crashes=1" goes on past a finding). Each run's
# corpus, crashing inputs and log go to a temporary folder, or under -k DIR to keep. Prints, for
# each run, its executions and coverage, or the end of its log and the crashing inputs; then
# "N targets run, M failed". Fails if any target crashes, breaks a property or leaves a file
# behind in its temporary folder (TMPDIR, one for each run).
# Usage: tests/fuzz/run_all.sh [-j JOBS] [-f FLAGS] [-k DIR] SECONDS BUILD_DIR...
set -u
jobs=$(nproc 2>/dev/null || echo 2)
extra_flags=""
keep=""
while getopts "j:f:k:" option; do
  case $option in
    j) jobs=$OPTARG ;;
    f) extra_flags=$OPTARG ;;
    k) keep=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [[ $# -lt 2 || ! $1 =~ ^[0-9]+$ || ! $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [-j JOBS] [-f FLAGS] [-k DIR] SECONDS BUILD_DIR..." >&2
  exit 2
fi
seconds=$1
shift
source_dir=$(cd "$(dirname "$0")" && pwd)
if [[ -n $keep ]]; then
  mkdir -p "$keep" && scratch=$(cd "$keep" && pwd) || exit 2
else
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
fi

# run_one TARGET RUN_DIR: the run's log, artifacts and report go into RUN_DIR.
run_one() {
  local target=$1 dir=$2 name flags
  name=$(basename "$target")
  flags=$(sed -n 's|^// libFuzzer flags: ||p' "$source_dir/$name.cpp" 2>/dev/null)
  mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/tmp"
  if [[ -d $source_dir/corpus/$name ]]; then cp "$source_dir/corpus/$name"/* "$dir/corpus/"; fi
  # The flags are lists of words on purpose.
  # shellcheck disable=SC2086
  TMPDIR=$dir/tmp "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 $flags $extra_flags \
    -artifact_prefix="$dir/artifacts/" "$dir/corpus" >"$dir/log" 2>&1
  local status=$? crashes left
  crashes=$(find "$dir/artifacts" -type f | wc -l)
  left=$(ls -A "$dir/tmp")
  if [[ $status -eq 0 && $crashes -eq 0 && -z $left ]]; then
    # The last status line: "#N DONE cov: C ft: F ...", or in fork mode "#N: cov: C ft: F ...".
    local last
    last=$(grep -E '^#[0-9]+:?[[:space:]]+(DONE[[:space:]]+)?cov: ' "$dir/log" | tail -n 1)
    echo "ok     $(cat "$dir/label"): $(echo "$last" | sed -E 's/^#([0-9]+).* cov: ([0-9]+) ft: ([0-9]+).*/\1 runs, cov \2, ft \3/')" \
      >"$dir/report"
    return 0
  fi
  {
    echo "FAILED $(cat "$dir/label") (exit $status, $crashes crashing inputs); the end of its log:"
    [[ -n $left ]] && echo "   it left files behind in its temporary folder: $left"
    tail -n 40 "$dir/log"
    for artifact in "$dir/artifacts"/*; do
      [[ -f $artifact ]] && echo "   crashing input (hex): $(od -An -tx1 -v "$artifact" | tr -d '\n' | cut -c1-400)"
    done
  } >"$dir/report"
  return 1
}

runs=()
for build_dir in "$@"; do
  for target in "$build_dir"/tests/fuzz/fuzz_*; do
    [[ -f $target && -x $target ]] || continue
    dir=$scratch/${#runs[@]}
    mkdir -p "$dir"
    echo "$(basename "$target") ($(basename "$build_dir"))" >"$dir/label"
    runs+=("$target")
  done
done
if [[ ${#runs[@]} -eq 0 ]]; then
  echo "no fuzz targets in $* (configure with -DMSNP8_FUZZ=ON and clang)" >&2
  exit 1
fi

echo "${#runs[@]} fuzz runs of ${seconds}s, $jobs side by side"
running=0
for index in "${!runs[@]}"; do
  if [[ $running -ge $jobs ]]; then
    wait -n
    running=$((running - 1))
  fi
  run_one "${runs[$index]}" "$scratch/$index" &
  running=$((running + 1))
done
wait

failed=0
for index in "${!runs[@]}"; do
  cat "$scratch/$index/report"
  grep -q '^FAILED' "$scratch/$index/report" && failed=$((failed + 1))
done
echo "${#runs[@]} targets run, $failed failed"
[[ $failed -eq 0 ]]
