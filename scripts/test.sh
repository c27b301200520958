#!/usr/bin/env bash
# The whole test suite, from a fresh Debian machine: set-up, the normal build with every test and
# the main job under Valgrind, the same tests under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer, a short run of every fuzz target, and the Windows build (checks of the DLL's
# exports, imports and resources, the tests under Wine, and the release zip). Ends with one line:
# "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/setup.sh" || exit 1

jobs=$(nproc 2>/dev/null || echo 4)
# What the tree holds besides the build folders: no test or script may add to it or change it.
tree_state() { git -C "$root" status --porcelain --ignored 2>/dev/null | grep -v '^!! build[^/]*/$'; }
tree_before=$(tree_state)
passed=0
failed=0
count() { passed=$((passed + $1)); failed=$((failed + $2)); }
check() {  # check COMMAND...: one result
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

# File transfers through a home router: the lab of tests/upnplab (network namespaces, root only).
run_router_lab() {  # run_router_lab native|windows BUILD_DIR [CERT_DIR]
  echo "== file transfers through a home router ($1)"
  if [[ $(id -u) -ne 0 ]]; then
    echo "FAILED: the router lab needs root (network namespaces)"; count 0 1; return
  fi
  local output line
  output=$(tests/upnplab/run.sh "$@" 2>&1)
  echo "$output" | grep -vE '^\[[a-z]+ [a-z]+\] PASS '
  line=$(echo "$output" | grep -E '^[0-9]+ passed, [0-9]+ failed$' | tail -n 1)
  if [[ -n $line ]]; then
    count "${line%% *}" "$(echo "$line" | sed -E 's/.*, ([0-9]+) failed/\1/')"
  else
    echo "FAILED: the router lab gave no summary"; count 0 1
  fi
}

echo "== normal build"
if scripts/build.sh build; then
  run_ctest build normal
  echo "== the main job under Valgrind"
  check scripts/demo_valgrind.sh build/libmsnp8.so build/tools/kivhost/kivhost
  run_router_lab native build
else
  failed=$((failed + 1))
fi

echo "== sanitizer build"
if scripts/build.sh build-asan -DMSNP8_SANITIZE=ON -DMSNP8_BENCH=OFF; then
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build-asan sanitizers
else
  failed=$((failed + 1))
fi

# The fuzz targets, built twice: the product is a 32-bit DLL, where size_t has 32 bits. The runs
# share about three and a half minutes of wall time whatever the number of cores (side by side where
# cores allow, shorter each otherwise); FUZZ_SECONDS sets the length of each run instead.
fuzz_seconds() {
  local runs=$1 rounds
  rounds=$(((runs + jobs - 1) / jobs))
  local seconds=$((210 / rounds))
  ((seconds > 20)) && seconds=20
  ((seconds < 5)) && seconds=5
  echo "$seconds"
}

echo "== fuzz targets, 64-bit and 32-bit"
fuzz_options=(-DMSNP8_FUZZ=ON -DMSNP8_BENCH=OFF -DMSNP8_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
if scripts/build.sh build-fuzz "${fuzz_options[@]}" &&
    scripts/build.sh build-fuzz32 -DCMAKE_TOOLCHAIN_FILE=cmake/linux32.cmake "${fuzz_options[@]}"; then
  fuzz_runs=$((2 * $(find tests/fuzz -maxdepth 1 -name 'fuzz_*.cpp' | wc -l)))
  output=$(tests/fuzz/run_all.sh "${FUZZ_SECONDS:-$(fuzz_seconds "$fuzz_runs")}" build-fuzz build-fuzz32)
  echo "$output"
  line=$(echo "$output" | grep -E '^[0-9]+ targets run, [0-9]+ failed$' | tail -n 1)
  if [[ -n $line ]]; then
    fuzz_failed=$(echo "$line" | sed -E 's/.*, ([0-9]+) failed/\1/')
    count $((${line%% *} - fuzz_failed)) "$fuzz_failed"
  else
    echo "FAILED: the fuzz runs gave no summary"
    count 0 1
  fi
else
  echo "FAILED: fuzz builds"
  count 0 1
fi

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
      kernel32.dll|user32.dll|advapi32.dll|shell32.dll|ws2_32.dll|wininet.dll|comctl32.dll|msvcrt.dll|gdi32.dll|bcrypt.dll|ole32.dll|oleaut32.dll|iphlpapi.dll) ;;
      *) echo "not a system DLL: $name"; bad=1 ;;
    esac
  done
  return $bad
}

dll_is_32_bit() { $objdump -f build-win/msnp8.dll | grep -q "file format pei-i386"; }

resources_match_their_sources() {
  i686-w64-mingw32-windres -i build-win/msnp8.dll -O res -o build-win/msnp8.res &&
    python3 scripts/check_resources.py build-win/msnp8.res resources/Strings.def plugin/PluginVersion.h
}

# The release zip holds the DLL built and tested here (a copy taken before packaging, so that a
# rebuild by the packaging shows): a stripped Release build without this machine's paths; and the
# CP932 readme with CR LF.
package_holds_the_tested_dll() {
  local zip tested=build-win/package-check/msnp8.dll
  mkdir -p build-win/package-check && cp build-win/msnp8.dll "$tested" &&
    zip=$(scripts/package.sh build-win | tail -n 1) && python3 scripts/check_package.py "$zip" "$tested"
}

# ... and the check refuses a zip whose DLL was built with debug information, as a RelWithDebInfo
# build is: its debug sections and the build paths they carry.
package_check_refuses_a_debug_dll() {
  local dir=$root/build-win/package-check/debug zip output
  zip=$(ls build-win/msnp8-*.zip | head -n 1)
  rm -rf "$dir" && mkdir -p "$dir" && printf 'int f(void) { return 1; }\n' >"$dir/f.c" &&
    i686-w64-mingw32-gcc-posix -g -shared -o "$dir/msnp8.dll" "$dir/f.c" || return 1
  python3 -c 'import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as good, zipfile.ZipFile(sys.argv[2], "w") as bad:
    bad.writestr("readme.txt", good.read("readme.txt"))
    bad.write(sys.argv[3], "msnp8.dll")' "$zip" "$dir/$(basename "$zip")" "$dir/msnp8.dll" || return 1
  if output=$(python3 scripts/check_package.py "$dir/$(basename "$zip")" "$dir/msnp8.dll"); then
    echo "the package check passed a debug build"; return 1
  fi
  grep -q "has debug sections" <<<"$output" && grep -q "holds the build path $root/" <<<"$output" ||
    { echo "the package check said:"; echo "$output"; return 1; }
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

# The integration tests' servers: a Windows program cannot start the Linux test server, so the
# launcher runs here and starts a fresh one for each test's connection. Its test CA goes into the
# system store, which WinInet under Wine trusts; both are undone on exit.
launcher_pid=""
# One file per run, so that runs side by side do not take out each other's CA.
test_ca=/usr/local/share/ca-certificates/msnp8-test-ca-$$.crt
ca_installed=""

stop_launcher() {
  if [[ -n $launcher_pid ]]; then
    kill "$launcher_pid" 2>/dev/null
    wait "$launcher_pid" 2>/dev/null
    launcher_pid=""
  fi
  if [[ -n $ca_installed ]]; then
    # --fresh: a plain update leaves the removed certificate's link behind.
    rm -f "$test_ca" && update-ca-certificates --fresh >/dev/null 2>&1
    ca_installed=""
  fi
}
trap stop_launcher EXIT

start_launcher() {  # sets launcher_port
  local certs=$root/build-win/test-certs out=$root/build-win/launcher.out
  rm -rf "$certs" "$out"
  python3 tests/peers/server_launcher.py --cert-dir "$certs" >"$out" 2>build-win/launcher.log &
  launcher_pid=$!
  launcher_port=""
  for _ in $(seq 1 600); do
    launcher_port=$(sed -n 's/.*"launcher": *\([0-9]*\).*/\1/p' "$out" 2>/dev/null)
    [[ -n $launcher_port ]] && break
    kill -0 "$launcher_pid" 2>/dev/null || break
    sleep 0.1
  done
  [[ -n $launcher_port ]] || { echo "the server launcher did not start:"; cat build-win/launcher.log; return 1; }
  if [[ $(id -u) -ne 0 ]]; then
    echo "not root: the test CA stays out of the system store, so WinInet refuses the test server's HTTPS" \
         "and the sign-in scenarios fail"
  elif cp "$certs/ca.pem" "$test_ca" && update-ca-certificates >/dev/null 2>&1; then
    ca_installed=1
  else
    echo "could not install the test CA"
  fi
}

# The console program loads the plug-in, lists what it offers and runs the commands it reads; its
# communication log goes into the plug-in's data folder, not the folder it was started from.
console_lists_info_and_services() {
  local folder=$root/build-win/console-check output
  rm -rf "$folder" && mkdir -p "$folder" && cp build-win/msnp8.dll "$folder/" || return 1
  printf 'help\nquit\n' | (cd "$folder" && LC_ALL=$wine_locale timeout -k 10 120 xvfb-run -a -s "-screen 0 1024x768x24" \
    wine "$root/build-win/tools/kivhost/kivhost.exe" msnp8.dll) >"$folder/output.txt" 2>&1 ||
    { echo "kivhost.exe: exit $?"; return 1; }
  output=$(tr -d '\r' <"$folder/output.txt")
  grep -qx "info 1 (name in the host's services): Protocol/MSNP8" <<<"$output" &&
    [ "$(grep -c '^service Protocol/MSNP8/' <<<"$output")" -eq 24 ] &&
    grep -qx '  quit' <<<"$output" || { echo "kivhost.exe printed:"; head -40 <<<"$output"; return 1; }
  [[ -f $folder/msnp8/kivhost-comlog.txt && ! -e $folder/kivhost-comlog.txt ]] ||
    { echo "the console's log is not in the plug-in's data folder:"; ls -R "$folder"; return 1; }
}

windows_leg() {
  echo "== Windows build"
  if ! command -v i686-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null; then
    echo "FAILED: mingw-w64 (posix) or wine missing: run scripts/setup.sh"; count 0 1; return
  fi
  # Release, as scripts/package.sh packs it: the tests below run on the very DLL that ships.
  if ! scripts/build.sh build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw32.cmake -DMSNP8_BENCH=OFF -DCMAKE_BUILD_TYPE=Release; then
    echo "FAILED: Windows build"; count 0 1; return
  fi
  check dll_is_32_bit
  check exports_are_the_three_names
  check imports_are_system_dlls
  check resources_match_their_sources

  wine_env
  LC_ALL=$wine_locale timeout -k 10 300 wineboot -i >build-win/wineboot.log 2>&1 || echo "wineboot: exit $?"
  # The dialogs' font is not on Linux: Debian's IPAPGothic, a proportional Japanese Gothic of close
  # metrics, stands in for it. The caption buttons are drawn with Marlett, which Wine takes from its
  # Fonts folder; fonts-wine has it.
  cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>>build-win/wineboot.log
  LC_ALL=$wine_locale timeout 60 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
    /v "MS UI Gothic" /d "IPAPGothic" /f >>build-win/wineboot.log 2>&1
  # Xvfb runs no window manager: Wine draws the windows' frames and captions itself.
  LC_ALL=$wine_locale timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >>build-win/wineboot.log 2>&1
  timeout 120 wineserver -w
  # The dialog tests leave a picture of each dialog here (docs/ keeps copies).
  rm -rf build-win/screenshots && mkdir -p build-win/screenshots
  export MSNP8_SCREENSHOT_DIR="Z:${root//\//\\}\\build-win\\screenshots"
  run_wine build-win/unit_tests.log 600 build-win/tests/unit_tests.exe
  python3 scripts/bmp_to_png.py build-win/screenshots/*.bmp 2>/dev/null || true
  grep -E '^\[  FAILED  \]|Failure$' build-win/unit_tests.log | head -40
  count_gtest build-win/unit_tests.log

  check console_lists_info_and_services

  # The end-to-end scenarios: the plug-in in the test host against the test server.
  if start_launcher; then
    export MSNP8_TEST_LAUNCHER=$launcher_port
    run_wine build-win/integration_tests.log 600 build-win/tests/integration/integration_tests.exe
    unset MSNP8_TEST_LAUNCHER
    grep -aE '^\[  FAILED  \]|Failure$' build-win/integration_tests.log | head -40
    count_gtest build-win/integration_tests.log
    # Its servers use the launcher's test CA, which the system's store holds until stop_launcher.
    timeout 120 wineserver -k 2>/dev/null
    run_router_lab windows build-win "$root/build-win/test-certs"
  else
    count 0 1
  fi
  stop_launcher
  wineserver -k 2>/dev/null || true
  check package_holds_the_tested_dll
  check package_check_refuses_a_debug_dll
}

windows_leg

source_tree_untouched() {
  local after
  after=$(tree_state)
  [[ $after == "$tree_before" ]] && return
  echo "the run wrote into the source tree:"
  diff <(echo "$tree_before") <(echo "$after")
  return 1
}
check source_tree_untouched

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
