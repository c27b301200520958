#!/usr/bin/env python3
"""tinyproxy as the web-only proxy of an office: CONNECT to port 443 only, plain HTTP passed on.

    python3 web_proxy.py [--connect-port 443]

Starts tinyproxy (Debian's package) on a free loopback port with a configuration of its own and
prints one JSON line, {"proxy": PORT} ({"proxy": 0, "error": TEXT} when it cannot); it runs until
SIGINT, SIGTERM or, with --stop-on-stdin-eof, the end of standard input, then stops tinyproxy.
"""

import argparse
import asyncio
import json
import logging
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from process_support import run_program, stop_on_signals  # noqa: E402

log = logging.getLogger("web-proxy")

CONFIG = """Port {port}
Listen 127.0.0.1
Timeout 60
Allow 127.0.0.1
MaxClients 20
ConnectPort {connect_port}
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def accepts(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def start_tinyproxy(folder, connect_port):
    """The running tinyproxy and its port, or (None, error text)."""
    program = shutil.which("tinyproxy") or next(
        (p for p in ("/usr/bin/tinyproxy", "/usr/sbin/tinyproxy") if os.access(p, os.X_OK)), None)
    if program is None:
        return None, "tinyproxy is not installed (Debian package tinyproxy)"
    port = free_port()
    config = os.path.join(folder, "tinyproxy.conf")
    with open(config, "w") as f:
        f.write(CONFIG.format(port=port, connect_port=connect_port))
    with open(os.path.join(folder, "tinyproxy.log"), "w") as out:
        child = subprocess.Popen([program, "-d", "-c", config], stdout=out, stderr=subprocess.STDOUT,
                                 stdin=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not accepts(port):
        if child.poll() is not None or time.monotonic() > deadline:
            child.kill()
            child.wait()
            return None, "tinyproxy did not start"
        time.sleep(0.05)
    return child, port


async def main_async(args):
    folder = tempfile.mkdtemp(prefix="msnp8-web-proxy-")
    child = None
    try:
        child, port = start_tinyproxy(folder, args.connect_port)
        if child is None:
            print(json.dumps({"proxy": 0, "error": port}), flush=True)
            return
        stopped = asyncio.Event()
        stop_on_signals(stopped.set, args.stop_on_stdin_eof)
        print(json.dumps({"proxy": port}), flush=True)
        await stopped.wait()
    finally:
        if child is not None:
            child.terminate()
            try:
                child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
        shutil.rmtree(folder, ignore_errors=True)


def build_parser():
    p = argparse.ArgumentParser(description="tinyproxy letting CONNECT through to one port only.")
    p.add_argument("--connect-port", type=int, default=443)
    p.add_argument("--log", help="log file (default: stderr)")
    p.add_argument("--quiet", action="store_true", help="log warnings only")
    p.add_argument("--stop-on-stdin-eof", action="store_true", help="stop when standard input closes")
    return p


if __name__ == "__main__":
    run_program(build_parser(), main_async, log)
