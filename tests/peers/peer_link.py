"""A client connection of the peer to the server: numbered commands whose answers it awaits, and
every other item handed on as it comes."""

import asyncio
import logging
import socket

from connection import mask
from wire import SERVER_PAYLOAD_LENGTH_TOKEN, ProtocolError, is_number, read_command, to_bytes

log = logging.getLogger("msnftp-peer")

LOOPBACK = "127.0.0.1"
ANSWER_SECONDS = 10.0


class Network:
    """Where the peer's server is and where the peer listens (home), and the addresses that a
    transfer may connect to: loopback only, unless the peer runs in a test network of its own."""

    def __init__(self):
        self.home = LOOPBACK
        self.reachable = {LOOPBACK}

    def set(self, home, reachable):
        self.home = home
        self.reachable = {home, *reachable}


NETWORK = Network()


class ServerError(Exception):
    """The server answered a command with an error code."""

    def __init__(self, code):
        super().__init__("server error %s" % code)
        self.code = code


def home_port(address):
    """The port of '<home>:<port>'; any other host is refused, as the peer speaks to its home
    address only."""
    host, _, port = address.rpartition(":")
    if host != NETWORK.home or not is_number(port):
        raise ValueError("not at %s: %s" % (NETWORK.home, address))
    return int(port)


def nodelay(writer):
    # Writes cut on purpose must reach the other side as separate segments.
    sock = writer.get_extra_info("socket")
    if sock is not None:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


class CommandLink:
    """on_item(line, tokens, payload) gets every item that answers no awaited command;
    on_closed() is called once when the connection ends."""

    def __init__(self, reader, writer, name, on_item, on_closed=None):
        self.reader = reader
        self.writer = writer
        self.name = name
        self.on_item = on_item
        self.on_closed = on_closed
        self.trid = 0
        self.closed = False
        self._waiting = {}   # transaction id text -> (answer names, future)
        nodelay(writer)
        self._task = asyncio.get_running_loop().create_task(self._run())

    @classmethod
    async def open(cls, address, name, on_item, on_closed=None):
        reader, writer = await asyncio.open_connection(NETWORK.home, home_port(address))
        return cls(reader, writer, name, on_item, on_closed)

    def send_bytes(self, data, note):
        if self.closed:
            raise ConnectionError("%s is closed" % self.name)
        log.info("%s -> %s", self.name, mask(note))
        self.writer.write(data)

    def next_trid(self):
        self.trid += 1
        return self.trid

    async def request(self, command, rest="", answers=None, trid=None):
        """Sends 'COMMAND <id> rest' (the next id unless given) and returns the tokens of the
        answer with that id named COMMAND or one of answers; an error code raises ServerError."""
        trid = self.next_trid() if trid is None else trid
        future = asyncio.get_running_loop().create_future()
        self._waiting[str(trid)] = (answers or (command,), future)
        line = ("%s %d %s" % (command, trid, rest)).rstrip(" ")
        try:
            self.send_bytes(to_bytes(line) + b"\r\n", line)
            return await asyncio.wait_for(future, ANSWER_SECONDS)
        finally:
            self._waiting.pop(str(trid), None)

    async def _run(self):
        try:
            while True:
                item = await read_command(self.reader, SERVER_PAYLOAD_LENGTH_TOKEN)
                if item is None:
                    break
                line, tokens, payload = item
                log.info("%s <- %s", self.name, line)
                waiting = self._waiting.get(tokens[1]) if len(tokens) > 1 else None
                if waiting and not waiting[1].done() and (tokens[0] in waiting[0] or is_number(tokens[0])):
                    if is_number(tokens[0]):
                        waiting[1].set_exception(ServerError(tokens[0]))
                    else:
                        waiting[1].set_result(tokens)
                    continue
                try:
                    self.on_item(line, tokens, payload)
                except Exception:
                    log.exception("%s: handling %r failed", self.name, line)
        except (ProtocolError, ConnectionError, OSError) as exc:
            log.warning("%s ended: %s", self.name, exc)
        finally:
            self.close()

    def say_out(self):
        """OUT, then the connection closes: the polite end of a session."""
        if not self.closed:
            self.send_bytes(b"OUT\r\n", "OUT")
            self.close()

    def close(self):
        if self.closed:
            return
        self.closed = True
        self.writer.close()
        for _, future in self._waiting.values():
            if not future.done():
                future.set_exception(ConnectionError("%s closed" % self.name))
        if self.on_closed:
            self.on_closed()
