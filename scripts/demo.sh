#!/usr/bin/env bash
# The main job: builds the plug-in and the test host, starts the bundled MSNP8 server with its two
# demo accounts, signs both in through the plug-in in the test host, shows each seeing the other
# come online and the two chatting (a Japanese line and an answer, each with its font), then unloads
# the plug-in and stops the server (scripts/demo_session.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The package installation shows as one line; apt's own output goes to a log outside the tree.
setup_log=$(mktemp -t msnp8-setup.XXXXXX.log)
printf '== installing the packages the build needs (apt output in %s) ... ' "$setup_log"
if "$root/scripts/setup.sh" >"$setup_log" 2>&1; then
  echo done
else
  echo failed
  tail -n 20 "$setup_log"
  exit 1
fi
echo "== building the plug-in and the test host"
"$root/scripts/build.sh" "$root/build"
exec "$root/scripts/demo_session.sh" --check "$root/build/libmsnp8.so" "$root/build/tools/kivhost/kivhost"
