#!/bin/sh
# Runs every built fuzz target for SECONDS (default 20) on a scratch copy of its seed corpus, so the
# committed corpus stays as it is. Fails if any target crashes, breaks a property or leaves a file
# behind in its temporary folder.
# Usage: tests/fuzz/run_all.sh BUILD_DIR [SECONDS]
set -u
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
fi
build_dir=$1
seconds=${2:-20}
corpus_root=$(cd "$(dirname "$0")" && pwd)/corpus
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=0
ran=0
for target in "$build_dir"/tests/fuzz/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  name=$(basename "$target")
  mkdir -p "$scratch/$name/corpus" "$scratch/$name/artifacts" "$scratch/$name/tmp"
  if [ -d "$corpus_root/$name" ]; then cp "$corpus_root/$name"/* "$scratch/$name/corpus/"; fi
  echo "== $name (${seconds}s)"
  if TMPDIR="$scratch/$name/tmp" "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$scratch/$name/artifacts/" "$scratch/$name/corpus" \
      >"$scratch/$name/log" 2>&1; then
    grep -E '^stat::number_of_executed_units' "$scratch/$name/log" || true
    left=$(ls -A "$scratch/$name/tmp")
    if [ -n "$left" ]; then
      failed=$((failed + 1))
      echo "!! $name left files behind in its temporary folder: $left"
    fi
  else
    failed=$((failed + 1))
    echo "!! $name failed; the end of its log:"
    tail -n 40 "$scratch/$name/log"
    for artifact in "$scratch/$name/artifacts"/*; do
      [ -f "$artifact" ] && echo "   crashing input (hex): $(od -An -tx1 -v "$artifact" | tr -d '\n' | cut -c1-400)"
    done
  fi
  ran=$((ran + 1))
done

if [ "$ran" -eq 0 ]; then
  echo "no fuzz targets in $build_dir/tests/fuzz (configure with -DMSNP8_FUZZ=ON and clang)" >&2
  exit 1
fi
echo "$ran targets run, $failed failed"
[ "$failed" -eq 0 ]
