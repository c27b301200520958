#!/usr/bin/env bash
# Two demo accounts against the bundled server, through the plug-in in the test host:
#   scripts/demo_session.sh [--check] [--under "COMMAND..."] PLUGIN KIVHOST
# Starts tests/peers/msnp8_server.py on free loopback ports with tests/peers/accounts.example.json,
# signs alice@example.com and bob@example.com in from one host process, waits until each sees the
# other online, prints both contact views, lets alice write to bob (one Japanese line, with a font)
# and bob answer, lets alice send bob a file, which bob accepts (its SHA-256 shown at both ends),
# signs out, unloads the plug-in and stops the server.
# With --check it fails unless each account was shown online in the other's view, each message
# arrived whole and the file arrived byte for byte. With --under the test host runs under that
# command (e.g. valgrind), given more time.
set -euo pipefail
check=0
under=()
seconds=90
while [[ ${1:-} == --* ]]; do
  case $1 in
    --check) check=1; shift ;;
    --under) read -ra under <<<"$2"; seconds=600; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
plugin=$1
kivhost=$(realpath "$2")  # it runs from the scratch folder
root=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d)
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cp "$plugin" "$work/libmsnp8.so"

# The server prints one JSON line with its ports once it listens.
python3 "$root/tests/peers/msnp8_server.py" --accounts "$root/tests/peers/accounts.example.json" --port 0 \
  --quiet --log "$work/server.log" >"$work/ports.json" &
server_pid=$!
for _ in $(seq 100); do
  [[ -s $work/ports.json ]] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "the server did not start:"; cat "$work/server.log"; exit 1; }
  sleep 0.1
done
port() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$work/ports.json" "$1"; }
dispatch=$(port dispatch)
https=$(port https)
echo "== the bundled server: dispatch 127.0.0.1:$dispatch, Passport https://localhost:$https"

# The file alice sends: 300 KiB of random bytes.
mkdir -p "$work/alice"
head -c 307200 /dev/urandom >"$work/alice/holiday-photos.zip"

cat >"$work/session.txt" <<'COMMANDS'
log off
signin alice@example.com secret NLN
signin bob@example.com hunter2 NLN
wait 1 signedin
wait 2 signedin
wait 1 bob@example.com NLN
wait 2 alice@example.com NLN
accounts
contacts 1
contacts 2
font 10 0000FF B ＭＳ ゴシック
chat 1 bob@example.com
waitchat 2 open
say 1 こんにちは、ボブさん。チャットのテストです。
waitchat 2 messages 1
typing 2
waitchat 1 typing bob@example.com
font 12 008000 I Arial
say 2 Hi Alice, it arrived!
waitchat 1 messages 1
sendfile 1 alice/holiday-photos.zip
waitfile 2 offered
accept 2
waitfile 2 completed
waitfile 1 completed
files
chats
close 1
close 2
signout 2
wait 1 bob@example.com FLN
signout 1
quit
COMMANDS

echo "== the test host with the plug-in, two accounts"
# Started in the scratch folder, to show that the log goes to the plug-in's data folder and not here.
# The check reads the console's text as UTF-8.
terminal=()
((check)) && terminal=(LC_ALL=C.UTF-8)
(cd "$work" && env "${terminal[@]}" MSNP8_CA_FILE=$(port ca) timeout -k 5 "$seconds" "${under[@]}" "$kivhost" "$work/libmsnp8.so" \
  --set Connection.MsnHost=127.0.0.1 --set Connection.MsnPort="$dispatch" \
  --set Connection.NexusHost="localhost:$https" --downloads "$work/bob" --script "$work/session.txt") |
  grep -v '^service ' | tee "$work/out.txt"

echo "== the file at both ends: as alice sent it, as bob received it"
(cd "$work" && sha256sum alice/holiday-photos.zip bob/holiday-photos.zip 2>&1) | tee "$work/sums.txt"

echo "== the first lines of the communication log"
[[ ! -e $work/kivhost-comlog.txt ]] || { echo "FAILED: the log went into the current folder"; exit 1; }
awk '{ sub(/\r$/, "") } NF && n++ < 8' "$work/libmsnp8/kivhost-comlog.txt"
echo "== the plug-in's INI file, written at unload"
tr -d '\r' <"$work/libmsnp8/libmsnp8.ini"

# Each account's contact view (from its "account N:" line to the next) must show the other NLN.
shown_online() {  # shown_online ACCOUNT CONTACT
  awk -v account="$1" -v contact="$2" '
    /^account [0-9]+: / { inside = ($3 == account) }
    inside && $1 == contact && $2 == "NLN" { found = 1 }
    END { exit !found }' "$work/out.txt"
}
if ((check)); then
  ok=1
  shown_online alice@example.com bob@example.com || { echo "FAILED: alice does not see bob online"; ok=0; }
  shown_online bob@example.com alice@example.com || { echo "FAILED: bob does not see alice online"; ok=0; }
  grep -qxF '[chat 2] alice@example.com: こんにちは、ボブさん。チャットのテストです。  ["ＭＳ ゴシック" 10pt #0000FF B charset 128]' \
    "$work/out.txt" || { echo "FAILED: bob did not get alice's message"; ok=0; }
  grep -qxF '[chat 1] bob@example.com: Hi Alice, it arrived!  ["Arial" 12pt #008000 I charset 128]' "$work/out.txt" ||
    { echo "FAILED: alice did not get bob's answer"; ok=0; }
  read -r sent _ < <(sed -n 1p "$work/sums.txt")
  read -r received _ < <(sed -n 2p "$work/sums.txt")
  [[ $sent == "$received" ]] || { echo "FAILED: bob's copy of the file differs from alice's"; ok=0; }
  ((ok)) || exit 1
  echo "== check passed: alice and bob see each other online, chat and send a file"
fi
