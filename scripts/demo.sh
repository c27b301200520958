#!/usr/bin/env bash
# The main job: builds the plug-in and runs it in the test host. The host loads it through its
# three exports, shows its information strings and services, and unloads it, which writes the INI
# file beside the module; a second run reads that file back.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/build/libmsnp8.so" "$work/"
host=("$root/build/tools/kivhost/kivhost" "$work/libmsnp8.so" --log "$work/comlog.txt")

echo "== first run: the plug-in in the test host"
printf 'info\nservices\nquit\n' | "${host[@]}"
echo "== the INI file written at unload: $work/libmsnp8/libmsnp8.ini"
cat "$work/libmsnp8/libmsnp8.ini"
sed -i 's/^PingInterval=1/PingInterval=5/' "$work/libmsnp8/libmsnp8.ini"
echo "== second run, after setting PingInterval=5 by hand: the plug-in reads and writes it back"
printf 'quit\n' | "${host[@]}" >/dev/null
grep PingInterval "$work/libmsnp8/libmsnp8.ini"
