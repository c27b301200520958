"""The messenger's HTTP gateway in front of this server's own listeners.

Every request is POST /gateway/gateway.dll?QUERY (or the same URL in absolute form) with the
commands in its body. Action=open&Server=NS|SB&IP=HOST[:PORT] opens a session: one TCP connection
to the dispatch, notification or switchboard listener at that port (1863 when none is named);
SessionID=ID carries the body into it, Action=poll&SessionID=ID only asks. Each answer is 200 with
"X-MSN-Messenger: SessionID=ID; GW-IP=127.0.0.1" (and "; Session=close" once the server has closed
its side) and whatever the server sent meanwhile as the body. A request that carried commands
waits up to HOLD seconds for the server's first bytes, then SETTLE more for the rest of them; a poll
is answered at once. An unknown session gets 400. One request per session is handled at a time.

Faults (option gateway_fault, "MODE[:COUNT[:SKIP]]", over the answers to any session): "400"
(the session is dropped and 400 answered), "close" (half the answer, then the connection closed),
"slow" (the answer only after gateway_slow_seconds), "session-close" (Session=close, the session
dropped).
"""

import asyncio
import logging
import secrets
import urllib.parse

from wire import to_text

log = logging.getLogger("msnp8")

HEAD_LIMIT = 8192
BODY_LIMIT = 1 << 20
HOLD = 0.1
SETTLE = 0.02


class GatewaySession:
    def __init__(self, sid, server, target, reader, writer):
        self.id = sid
        self.server = server
        self.target = target
        self.writer = writer
        self.buffer = bytearray()
        self.arrived = asyncio.Event()
        self.ended = False  # the server has closed its side
        self.lock = asyncio.Lock()
        self._task = asyncio.ensure_future(self._read(reader))

    async def _read(self, reader):
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                self.buffer += data
                self.arrived.set()
        except (ConnectionError, OSError):
            pass
        # The server has closed: so does this side, as a client would.
        self.ended = True
        self.writer.close()
        self.arrived.set()

    def write(self, data):
        if data and not self.ended and not self.writer.is_closing():
            self.writer.write(data)

    async def collect(self, wait):
        """What the server has sent, waiting up to HOLD for its first bytes when wait is set."""
        if wait and not self.buffer and not self.ended:
            try:
                await asyncio.wait_for(self.arrived.wait(), HOLD)
                await asyncio.sleep(SETTLE)
            except asyncio.TimeoutError:
                pass
        data = bytes(self.buffer)
        self.buffer.clear()
        self.arrived.clear()
        return data

    def close(self):
        self._task.cancel()
        self.writer.close()


class GatewayServer:
    def __init__(self, hub):
        self.hub = hub
        self.sessions = {}
        self.opened = []   # every session, in the order opened
        self.requests = []  # every request: action, session, target, headers, body
        self._clients = set()  # the HTTP connections open now

    def to_json(self):
        return {"requests": self.requests,
                "sessions": [{"id": s.id, "server": s.server, "target": s.target, "open": s.id in self.sessions}
                             for s in self.opened]}

    def close(self):
        for session in self.sessions.values():
            session.close()
        self.sessions.clear()
        for writer in self._clients:
            writer.close()

    def _take_fault(self):
        text = self.hub.options.gateway_fault
        if not text:
            return None
        mode, _, numbers = text.partition(":")
        count, _, skip = numbers.partition(":")
        count, skip = int(count or 1), int(skip or 0)
        if skip > 0:
            self.hub.options.gateway_fault = "%s:%d:%d" % (mode, count, skip - 1)
            return None
        self.hub.options.gateway_fault = "%s:%d:0" % (mode, count - 1) if count > 1 else ""
        return mode

    async def handle(self, reader, writer):
        self._clients.add(writer)
        try:
            while await self._exchange(reader, writer):
                pass
        except (ConnectionError, OSError, asyncio.IncompleteReadError, asyncio.LimitOverrunError, ValueError):
            pass
        except asyncio.CancelledError:
            pass  # the server stops
        finally:
            self._clients.discard(writer)
            writer.close()

    async def _exchange(self, reader, writer):
        """One request and its answer; False when the connection ends."""
        try:
            head = await reader.readuntil(b"\r\n\r\n")
        except asyncio.IncompleteReadError:
            return False
        lines = head[:-4].decode("latin-1").split("\r\n")
        method, target, version = lines[0].split(" ")
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        length = int(headers.get("content-length", "0"))
        if length < 0 or length > BODY_LIMIT:
            raise ValueError("body too long")
        body = await reader.readexactly(length) if length else b""
        url = urllib.parse.urlsplit(target)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        action = query.get("Action", "data")
        record = {"method": method, "target": target, "version": version, "action": action,
                  "session": query.get("SessionID"), "query": query, "headers": headers, "body": to_text(body)}
        self.requests.append(record)
        if method != "POST" or url.path != "/gateway/gateway.dll":
            return await self._plain(writer, "404 Not Found")
        if action == "open":
            session = await self._open(query.get("Server", ""), query.get("IP", ""))
        else:
            session = self.sessions.get(query.get("SessionID", ""))
        if session is None:
            return await self._plain(writer, "400 Bad Request")
        record["session"] = session.id
        fault = self._take_fault()
        if fault == "400":
            self._drop(session)
            return await self._plain(writer, "400 Bad Request")
        async with session.lock:
            if action != "poll":
                session.write(body)
            data = await session.collect(wait=bool(body) and action != "poll")
        if fault == "slow":
            await asyncio.sleep(self.hub.options.gateway_slow_seconds)
        closing = fault == "session-close" or (session.ended and not session.buffer)
        if closing:
            self._drop(session)
        fields = "SessionID=%s; GW-IP=127.0.0.1" % session.id + ("; Session=close" if closing else "")
        answer = ("HTTP/1.1 200 OK\r\nServer: Microsoft-IIS/5.0\r\nX-MSN-Messenger: %s\r\n"
                  "Content-Type: application/x-msn-messenger\r\nContent-Length: %d\r\n\r\n"
                  % (fields, len(data))).encode("latin-1") + data
        if fault == "close":
            writer.write(answer[: len(answer) - (len(data) + 1) // 2 if data else len(answer) // 2])
            await writer.drain()
            return False
        writer.write(answer)
        await writer.drain()
        return headers.get("connection", "").lower() != "close"

    async def _plain(self, writer, status):
        writer.write(("HTTP/1.1 %s\r\nContent-Length: 0\r\n\r\n" % status).encode("latin-1"))
        await writer.drain()
        return True

    async def _open(self, server, ip):
        """A session to one of this server's own listeners; None for any other place."""
        host, _, port = ip.partition(":")
        port = int(port) if port.isdigit() else 1863
        own = {self.hub.ports.get(n) for n in (("dispatch", "ns") if server == "NS" else ("sb",) if server == "SB" else ())}
        if host not in ("127.0.0.1", "localhost") or port not in own:
            return None
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port)
        except OSError:
            return None
        sid = "%d.%d" % (secrets.randbelow(10**10), secrets.randbelow(10**5))
        session = GatewaySession(sid, server, ip, reader, writer)
        self.sessions[sid] = session
        self.opened.append(session)
        log.info("gateway session %s opened to %s %s", sid, server, ip)
        return session

    def _drop(self, session):
        if self.sessions.pop(session.id, None) is not None:
            session.close()
            log.info("gateway session %s dropped", session.id)
