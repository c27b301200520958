#!/usr/bin/env bash
# The whole test suite, from a fresh Debian machine: set-up, the normal build with every test, the
# same tests under AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of every fuzz
# target. Ends with one line: "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/setup.sh" || exit 1

passed=0
failed=0
# Runs ctest in a build folder and adds its counts to the totals.
run_ctest() {
  local dir=$1 label=$2 output
  output=$(cd "$dir" && ctest --output-on-failure --timeout 300 -j"$(nproc)" 2>&1)
  echo "$output" | tail -n 40
  local line
  line=$(echo "$output" | grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' | tail -n 1)
  if [[ -z $line ]]; then
    echo "$label: ctest gave no summary"
    failed=$((failed + 1))
    return
  fi
  local bad total
  bad=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
  total=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  echo "$label: $((total - bad)) passed, $bad failed"
}

echo "== normal build"
if scripts/build.sh build; then run_ctest build normal; else failed=$((failed + 1)); fi

echo "== sanitizer build"
if scripts/build.sh build-asan -DMSNP8_SANITIZE=ON -DMSNP8_BENCH=OFF; then
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build-asan sanitizers
else
  failed=$((failed + 1))
fi

if [[ -x tests/fuzz/run_all.sh ]]; then
  echo "== fuzz targets"
  if scripts/build.sh build-fuzz -DMSNP8_FUZZ=ON -DMSNP8_BENCH=OFF -DMSNP8_TESTS=OFF \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ &&
      tests/fuzz/run_all.sh build-fuzz "${FUZZ_SECONDS:-20}"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
fi

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
