#!/usr/bin/env python3
"""MSNFTP peer: a client of the test server that signs in as one account, chats, and sends or
receives files with the invitation messages and MSNFTP, for tests of the other side.

    python3 msnftp_peer.py --dispatch 127.0.0.1:PORT --nexus-port PORT --ca CA.pem

Once its control port listens it prints one JSON line on stdout, {"control": PORT, "folder": DIR};
tests drive it through that port (see README.md). It listens and connects on 127.0.0.1 only, or in
a test network of its own on the addresses that --address and --reach name.
"""

import argparse
import asyncio
import json
import logging
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from control_channel import serve_control  # noqa: E402
from peer import Peer  # noqa: E402
from peer_control import PeerControl  # noqa: E402
from peer_link import LOOPBACK, NETWORK  # noqa: E402
from process_support import run_program, stop_on_signals  # noqa: E402

log = logging.getLogger("msnftp-peer")


def build_parser():
    p = argparse.ArgumentParser(description="MSNFTP peer: a chat and file transfer client of the test server.")
    p.add_argument("--dispatch", required=True, help="the dispatch server, ADDRESS:PORT (127.0.0.1 unless --address)")
    p.add_argument("--address", default=LOOPBACK,
                   help="where the server is and the peer listens, in a test network of its own (127.0.0.1)")
    p.add_argument("--reach", action="append", default=[],
                   help="one more address that a transfer may connect to, in such a network")
    p.add_argument("--nexus-port", type=int, required=True, help="the Passport nexus on localhost (HTTPS)")
    p.add_argument("--ca", required=True, help="the test CA that signed the nexus's certificate")
    p.add_argument("--control-port", type=int, default=0)
    p.add_argument("--folder", help="where files are made and received (default: a temporary folder, removed at exit)")
    p.add_argument("--log", help="log file (default: stderr)")
    p.add_argument("--quiet", action="store_true", help="log warnings only")
    p.add_argument("--stop-on-stdin-eof", action="store_true", help="stop when standard input closes")
    return p


async def main_async(args):
    NETWORK.set(args.address, args.reach)
    folder = args.folder or tempfile.mkdtemp(prefix="msnftp-peer-")
    try:
        peer = Peer(args.dispatch, args.nexus_port, args.ca, folder)
        control = PeerControl(peer)
        stopped = asyncio.Event()
        server = await asyncio.start_server(lambda r, w: serve_control(r, w, control.run, stopped.set),
                                            LOOPBACK, args.control_port)
        stop_on_signals(stopped.set, args.stop_on_stdin_eof)
        print(json.dumps({"control": server.sockets[0].getsockname()[1], "folder": folder}), flush=True)
        await stopped.wait()
        server.close()
        peer.ns.sign_out()
    finally:
        if not args.folder:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    run_program(build_parser(), main_async, log)
