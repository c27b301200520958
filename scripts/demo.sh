#!/usr/bin/env bash
# The main job: builds the plug-in and the test host, starts the bundled MSNP8 server with its two
# demo accounts, signs both in through the plug-in in the test host and shows each seeing the other
# come online, then unloads the plug-in and stops the server (scripts/demo_session.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build"
exec "$root/scripts/demo_session.sh" --check "$root/build/libmsnp8.so" "$root/build/tools/kivhost/kivhost"
