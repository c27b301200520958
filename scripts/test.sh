#!/usr/bin/env bash
# Builds and runs every test leg: the Linux build (ctest), then the Windows build (checks of the
# DLL's exports, imports and resources, and the tests under Wine). The last line is the total:
# "N passed, N failed". Exits non-zero when anything failed.
set -u
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 4)
passed=0
failed=0

count() { passed=$((passed + $1)); failed=$((failed + $2)); }
check() {  # check NAME COMMAND...: one result
  if "$@"; then count 1 0; else echo "FAILED: $*"; count 0 1; fi
}

# Counts a GoogleTest run from its output file; a run that ended without a summary is one failure.
count_gtest() {
  local log=$1 ok bad
  ok=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\..*/\1/p' "$log" | tail -1)
  bad=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\?, listed below:.*/\1/p' "$log" | tail -1)
  if [ -z "$ok" ]; then
    echo "FAILED: $log has no summary"
    count 0 1
  else
    count "$ok" "${bad:-0}"
  fi
}

posix_leg() {
  echo "== Linux build"
  if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >build-posix-configure.log 2>&1 &&
         cmake --build build -j"$jobs"; }; then
    echo "FAILED: Linux build"; count 0 1; return
  fi
  (cd build && ctest -j"$jobs" --timeout 300 --output-on-failure) | tee build/ctest.log
  local total bad
  total=$(sed -n 's/.*tests passed, \([0-9]*\) tests\? failed out of \([0-9]*\).*/\2/p' build/ctest.log)
  bad=$(sed -n 's/.*tests passed, \([0-9]*\) tests\? failed out of \([0-9]*\).*/\1/p' build/ctest.log)
  if [ -z "$total" ]; then echo "FAILED: ctest gave no summary"; count 0 1; return; fi
  count $((total - bad)) "$bad"
}

# --- Windows leg -----------------------------------------------------------------------------------
objdump=i686-w64-mingw32-objdump

exports_are_the_three_names() {
  local names
  names=$($objdump -p build-win/msnp8.dll | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
          sed -n 's/^\s*\[ *[0-9]*\] \(.*\)$/\1/p' | sort | tr '\n' ' ')
  echo "exports: $names"
  [ "$names" = "GetPluginInfo Initialize Terminate " ]
}

imports_are_system_dlls() {
  local bad=0 name
  for name in $($objdump -p build-win/msnp8.dll | sed -n 's/^\s*DLL Name: //p'); do
    case ${name,,} in
      kernel32.dll|user32.dll|advapi32.dll|shell32.dll|ws2_32.dll|wininet.dll|comctl32.dll|msvcrt.dll|gdi32.dll) ;;
      *) echo "not a system DLL: $name"; bad=1 ;;
    esac
  done
  return $bad
}

dll_is_32_bit() { $objdump -f build-win/msnp8.dll | grep -q "file format pei-i386"; }

resources_match_strings_def() {
  i686-w64-mingw32-windres -i build-win/msnp8.dll -O res -o build-win/msnp8.res &&
    python3 scripts/check_resources.py build-win/msnp8.res resources/Strings.def
}

# Wine, headless, in a prefix of its own under the build folder, with the Japanese locale so that
# the ANSI code page is 932 as on the target systems.
wine_env() {
  export WINEPREFIX=$root/build-win/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if ! locale -a 2>/dev/null | grep -qi '^ja_JP.utf-\?8$'; then
    export LOCPATH=$root/build-win/locale
    [ -d "$LOCPATH/ja_JP.UTF-8" ] || { mkdir -p "$LOCPATH" && localedef -i ja_JP -f UTF-8 "$LOCPATH/ja_JP.UTF-8"; }
  fi
  wine_locale=ja_JP.UTF-8
}

run_wine() {  # run_wine LOG SECONDS PROGRAM ARGS...
  local log=$1 seconds=$2
  shift 2
  LC_ALL=$wine_locale timeout -k 10 "$seconds" xvfb-run -a -s "-screen 0 1024x768x24" wine "$@" >"$log" 2>&1
  echo "   $(basename "$1"): exit $?"
}

windows_leg() {
  echo "== Windows build"
  if ! command -v i686-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null; then
    echo "FAILED: mingw-w64 (posix) or wine missing: run scripts/setup.sh"; count 0 1; return
  fi
  if ! { cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw32.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
           -DMSNP8_BENCH=OFF >build-win-configure.log 2>&1 && cmake --build build-win -j"$jobs"; }; then
    echo "FAILED: Windows build"; count 0 1; return
  fi
  check dll_is_32_bit
  check exports_are_the_three_names
  check imports_are_system_dlls
  check resources_match_strings_def

  wine_env
  LC_ALL=$wine_locale timeout -k 10 300 wineboot -i >build-win/wineboot.log 2>&1 || echo "wineboot: exit $?"
  # The dialogs' font is not on Linux: a Japanese Gothic from Debian's fonts stands in for it.
  LC_ALL=$wine_locale timeout 60 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
    /v "MS UI Gothic" /d "IPAGothic" /f >>build-win/wineboot.log 2>&1
  timeout 120 wineserver -w
  # The dialog tests leave a picture of each dialog here (docs/ keeps copies).
  rm -rf build-win/screenshots && mkdir -p build-win/screenshots
  export MSNP8_SCREENSHOT_DIR="Z:${root//\//\\}\\build-win\\screenshots"
  run_wine build-win/unit_tests.log 600 build-win/tests/unit_tests.exe
  python3 scripts/bmp_to_png.py build-win/screenshots/*.bmp 2>/dev/null || true
  grep -E '^\[  FAILED  \]|Failure$' build-win/unit_tests.log | head -40
  count_gtest build-win/unit_tests.log
  wineserver -k 2>/dev/null || true
}

posix_leg
windows_leg
rm -f build-posix-configure.log build-win-configure.log
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
