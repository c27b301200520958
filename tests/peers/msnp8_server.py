#!/usr/bin/env python3
"""MSNP8 test server: dispatch, notification and switchboard servers, Passport over HTTPS, the HTTP
gateway, control port.

    python3 msnp8_server.py --accounts accounts.example.json --port 0

Once listening it prints one JSON line on stdout with the ports and the CA file, e.g.
{"dispatch": 41001, "ns": 41002, "sb": 41003, "https": 41004, "gateway": 41006, "control": 41005,
 "ca": "/tmp/.../ca.pem"}
"""

import asyncio
import errno
import json
import logging
import os
import shutil
import ssl
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from accounts import AccountStore  # noqa: E402
from certs import ensure_certificates  # noqa: E402
from control import ControlServer  # noqa: E402
from gateway import HEAD_LIMIT, GatewayServer  # noqa: E402
from hub import Hub  # noqa: E402
from notification import NotificationSession  # noqa: E402
from options import build_parser, options_from_args  # noqa: E402
from passport import PassportServer  # noqa: E402
from process_support import run_program, stop_on_signals  # noqa: E402
from switchboard import SwitchboardConnection  # noqa: E402
from wire import MAX_LINE  # noqa: E402

log = logging.getLogger("msnp8")

# The option that sets each listener's port.
PORT_OPTIONS = dict(dispatch="--port", ns="--ns-port", sb="--sb-port", https="--https-port", control="--control-port")


class PortUnavailable(Exception):
    """A port the command line asked for cannot be listened on, said in one line for the person."""

    def __init__(self, name, port, error):
        reason = "is in use" if error.errno == errno.EADDRINUSE else "cannot be listened on (%s)" % error.strerror
        super().__init__("msnp8_server.py: port %d (%s) %s: pick another with %s, or %s 0 for any free port"
                         % (port, name, reason, PORT_OPTIONS[name], PORT_OPTIONS[name]))


class Msnp8Server:
    """All listeners of one run, sharing one Hub. Use start(), then wait_closed() or stop()."""

    def __init__(self, store, options, ports=None, cert_dir=None):
        self.hub = Hub(store, options)
        self.wanted = {**dict(dispatch=0, ns=0, sb=0, https=0, gateway=0, control=0), **(ports or {})}
        self.cert_dir = cert_dir
        self._own_cert_dir = None
        self._servers = []
        self._stopped = None

    async def start(self):
        self._stopped = asyncio.Event()
        if self.cert_dir is None:
            self._own_cert_dir = self.cert_dir = tempfile.mkdtemp(prefix="msnp8-certs-")
        paths = await asyncio.to_thread(ensure_certificates, self.cert_dir)
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(paths["cert"], paths["key"])
        host = self.hub.options.bind or self.hub.options.host
        starters = {
            "dispatch": lambda r, w: self._serve(NotificationSession(self.hub, r, w, "dispatch")),
            "ns": lambda r, w: self._serve(NotificationSession(self.hub, r, w, "ns")),
            "sb": lambda r, w: self._serve(SwitchboardConnection(self.hub, r, w)),
        }
        for name, handler in starters.items():
            await self._listen(name, handler, host, limit=MAX_LINE)
        await self._listen("https", PassportServer(self.hub).handle, host, ssl=context)
        self.hub.gateway = GatewayServer(self.hub)
        await self._listen("gateway", self.hub.gateway.handle, host, limit=HEAD_LIMIT)
        await self._listen("control", ControlServer(self.hub, self.stop).handle, host)
        self.hub.ports["ca"] = paths["ca"]
        return dict(self.hub.ports)

    async def _listen(self, name, handler, host, **kw):
        try:
            server = await asyncio.start_server(handler, host, self.wanted[name], **kw)
        except OSError as error:
            raise PortUnavailable(name, self.wanted[name], error) from None
        self._servers.append(server)
        self.hub.ports[name] = server.sockets[0].getsockname()[1]

    async def _serve(self, conn):
        self.hub.connections.add(conn)
        try:
            await conn.serve()
        finally:
            self.hub.connections.discard(conn)

    def stop(self):
        for server in self._servers:
            server.close()
        for conn in list(self.hub.connections):
            conn.close()
        if self.hub.gateway is not None:
            self.hub.gateway.close()
        if self._stopped is not None:
            self._stopped.set()

    async def wait_closed(self):
        await self._stopped.wait()
        for server in self._servers:
            server.close()
            await server.wait_closed()
        if self._own_cert_dir:
            shutil.rmtree(self._own_cert_dir, ignore_errors=True)


async def main_async(args):
    options = options_from_args(args)
    store = AccountStore.load(args.accounts)
    ports = dict(dispatch=args.port, ns=args.ns_port, sb=args.sb_port, https=args.https_port,
                 gateway=args.gateway_port, control=args.control_port)
    server = Msnp8Server(store, options, ports, args.cert_dir)
    try:
        announced = await server.start()
    except PortUnavailable as error:
        server.stop()
        await server.wait_closed()
        raise SystemExit(str(error)) from None
    stop_on_signals(server.stop, args.stop_on_stdin_eof)
    print(json.dumps(announced), flush=True)
    log.info("listening %s", announced)
    await server.wait_closed()


if __name__ == "__main__":
    run_program(build_parser(), main_async, log)
