#!/usr/bin/env bash
# File transfers through a home router (lab_scenarios.py) in the labs of upnp-lab.sh, for one build:
#   tests/upnplab/run.sh native BUILD_DIR [CERT_DIR]    libmsnp8.so in tools/kivhost/kivhost
#   tests/upnplab/run.sh windows BUILD_DIR CERT_DIR     msnp8.dll in kivhost.exe under Wine
# Two labs one after the other, each with namespaces of this run's own: one whose router has a
# public-looking external address, one whose address is reserved (behind another NAT). The Windows
# build runs in a Wine prefix of its own, copied from BUILD_DIR/wineprefix when there is one, whose
# server starts in the lab's LAN; its Passport requests need the test CA of CERT_DIR in the
# system's store (scripts/test.sh puts it there). Root only. Everything the run starts ends with it,
# and the namespaces go, however it ends. Prints "N passed, N failed".
set -uo pipefail
# The scenarios import the test peers' modules: no bytecode may land in the source tree.
export PYTHONDONTWRITEBYTECODE=1
here=$(cd "$(dirname "$0")" && pwd)
console=$1
build=$(realpath "$2")
work=$(mktemp -d /tmp/msnp8-upnplab.XXXXXX)
certs=${3:-$work/certs}
lab=$here/upnp-lab.sh
# Short and unique: the lab's namespaces are named after it.
prefix=m8lab$$
labs=()
passed=0
failed=0

if [[ $console == windows ]]; then
  module=$build/msnp8.dll kivhost=$build/tools/kivhost/kivhost.exe
  export WINEPREFIX=$work/wineprefix
  if [[ -d $build/wineprefix ]]; then
    cp -a "$build/wineprefix" "$WINEPREFIX"
  else
    # Made here, before any lab: its server ends with it, and the lab's LAN starts its own.
    LC_ALL=ja_JP.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" timeout 300 wineboot -i >/dev/null 2>&1
  fi
  wineserver -k 2>/dev/null
else
  module=$build/libmsnp8.so kivhost=$build/tools/kivhost/kivhost
fi

cleanup() {
  local name
  for name in "${labs[@]}"; do UPNPLAB_PREFIX=$name "$lab" down >/dev/null 2>&1; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

run_world() {  # run_world WORLD WAN
  local world=$1 wan=$2 name=$prefix${1:0:1} output
  labs+=("$name")
  mkdir -p "$work/$world" && cp "$module" "$work/$world/"
  if ! output=$(UPNPLAB_PREFIX=$name UPNPLAB_WAN=$wan "$lab" up 2>&1); then
    echo "$output"; echo "FAILED: the $world lab did not come up"; failed=$((failed + 1)); return
  fi
  output=$(UPNPLAB_PREFIX=$name UPNPLAB_WAN=$wan "$lab" exec-wan python3 "$here/lab_scenarios.py" --lab "$lab" \
    --world "$world" --wan "$wan" --console "$console" --kivhost "$kivhost" --plugin "$work/$world/$(basename "$module")" \
    --work "$work/$world" --certs "$certs" 2>&1)
  echo "$output" | sed "s/^/[$console $world] /"
  local line
  line=$(echo "$output" | grep -E '^[0-9]+ passed, [0-9]+ failed$' | tail -n 1)
  if [[ -z $line ]]; then
    echo "FAILED: the $world scenarios gave no summary"; failed=$((failed + 1))
  else
    passed=$((passed + ${line%% *}))
    failed=$((failed + $(echo "$line" | sed -E 's/.*, ([0-9]+) failed/\1/')))
  fi
  # The prefix's server lives in this lab's LAN: it goes with the lab, and the next lab starts its own.
  [[ $console == windows ]] && wineserver -k 2>/dev/null
  UPNPLAB_PREFIX=$name "$lab" down >/dev/null 2>&1
}

run_world public 11.0.0
run_world reserved 203.0.113
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
