#!/usr/bin/env bash
# Builds the fuzz targets in both word sizes, build-fuzz and build-fuzz32 (clang, AddressSanitizer
# and UndefinedBehaviorSanitizer; the second 32-bit, size_t of 32 bits as in the DLL), and runs
# every target of both for SECONDS through tests/fuzz/run_all.sh, which gets the options given.
# Ends with run_all's "N targets run, M failed" (or "FAILED: fuzz builds").
# Usage: scripts/fuzz.sh [-j JOBS] [-f FLAGS] [-k DIR] SECONDS
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
options=(-DMSNP8_FUZZ=ON -DMSNP8_BENCH=OFF -DMSNP8_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
if ! scripts/build.sh build-fuzz "${options[@]}" ||
    ! scripts/build.sh build-fuzz32 -DCMAKE_TOOLCHAIN_FILE=cmake/linux32.cmake "${options[@]}"; then
  echo "FAILED: fuzz builds"
  exit 1
fi
exec tests/fuzz/run_all.sh "$@" build-fuzz build-fuzz32
