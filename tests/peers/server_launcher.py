#!/usr/bin/env python3
"""Starts a fresh MSNP8 test server, MSNFTP peer or web-only proxy for each client of a loopback
port, for test programs that cannot start Linux programs themselves (Windows programs under Wine).

    python3 server_launcher.py --cert-dir DIR [--port 0]

Prints {"launcher": PORT, "ca": ".../ca.pem"} once listening. A client sends one JSON line,
{"accounts": {...}, "switches": [...]} for a server, {"peer": [arguments]} for a peer or
{"web_proxy": [arguments]} for the web-only proxy, and receives the child's own first line (its
ports); the child runs until the client's connection closes. Every server shares the certificates in DIR, so that one test CA can be trusted for all of
them.
"""

import argparse
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from certs import ensure_certificates  # noqa: E402


def serve_one(client, cert_dir):
    with client, tempfile.TemporaryDirectory(prefix="msnp8-launched-") as folder:
        request = json.loads(client.makefile("rb").readline() or b"{}")
        if "peer" in request:
            args = [sys.executable, os.path.join(HERE, "msnftp_peer.py")] + [str(a) for a in request["peer"]]
        elif "web_proxy" in request:
            args = [sys.executable, os.path.join(HERE, "web_proxy.py")] + [str(a) for a in request["web_proxy"]]
        else:
            accounts = os.path.join(folder, "accounts.json")
            with open(accounts, "w") as f:
                json.dump(request.get("accounts", {}), f)
            args = [sys.executable, os.path.join(HERE, "msnp8_server.py"), "--accounts", accounts, "--port", "0",
                    "--cert-dir", cert_dir] + [str(s) for s in request.get("switches", [])]
        args += ["--quiet", "--stop-on-stdin-eof", "--log", os.path.join(folder, "child.log")]
        child = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            client.sendall(child.stdout.readline())
            while client.recv(4096):
                pass
        except OSError:
            pass
        finally:
            child.stdin.close()
            try:
                child.wait(timeout=10)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert-dir", required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    paths = ensure_certificates(args.cert_dir)
    listener = socket.create_server(("127.0.0.1", args.port))
    print(json.dumps({"launcher": listener.getsockname()[1], "ca": paths["ca"]}), flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve_one, args=(client, args.cert_dir), daemon=True).start()


if __name__ == "__main__":
    main()
