#!/usr/bin/env bash
# The load run, outside CI (a few seconds once built): one plug-in in the test host with 50 accounts of 500
# contacts signed in at once against the test server, presence and names changing, 100 chats at
# once and 10,000 messages among them, twice over. It reports what was lost or reordered, the
# process's memory at each step and how long each entry into the plug-in held the host's thread,
# and fails when anything was lost or reordered or an entry held it longer than 50 ms.
#   scripts/load.sh [--accounts N] [--contacts N] [--chats N] [--messages N] [--rounds N] [--waves N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$root/build"
exec "$root/build/tests/load/load_run" "$root/build/libmsnp8.so" "$@"
