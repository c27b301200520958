#!/usr/bin/env bash
# Builds the release a host user installs: the Windows build as Release (stripped, as
# scripts/test.sh builds and tests it), then msnp8-<version>.zip in its folder, holding msnp8.dll
# and readme.txt (from release/readme.txt, in CP932 with CR LF). The last line printed is the
# zip's path.
#   scripts/package.sh [BUILD_DIR]   (default build-win)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build-win}
scripts/build.sh "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw32.cmake -DMSNP8_BENCH=OFF -DCMAKE_BUILD_TYPE=Release
staging=$build/package
rm -rf "$staging" && mkdir -p "$staging"
i686-w64-mingw32-windres -i "$build/msnp8.dll" -O res -o "$staging/msnp8.res"
python3 scripts/package.py "$build/msnp8.dll" "$staging/msnp8.res" release/readme.txt "$build"
