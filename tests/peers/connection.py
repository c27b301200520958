"""A command-line connection of the server: reading, answering, recording and fault injection."""

import asyncio
import logging
import socket
import traceback

from wire import ProtocolError, read_command, to_bytes, to_text

log = logging.getLogger("msnp8")

GARBAGE = b"\x00\xff\xfe GARBAGE %% ??? \x01\r\n"
SPLIT_DELAY = 0.2
CLOSE_WAIT = 2.0


def mask(line):
    """Log form of a line: a Passport ticket is not written out."""
    tokens = line.split(" ")
    if len(tokens) > 4 and tokens[0] == "USR" and tokens[2:4] == ["TWN", "S"] and not tokens[4].startswith("lc="):
        tokens[4] = "<ticket>"
    return " ".join(tokens)


class Record:
    """What one connection received and sent, for the control port."""

    def __init__(self, conn_id, role, peer):
        self.id = conn_id
        self.role = role
        self.peer = peer
        self.account = None
        self.open = True
        self.received = []
        self.sent = []

    def to_json(self):
        return {"id": self.id, "role": self.role, "peer": self.peer, "account": self.account, "open": self.open,
                "received": self.received, "sent": self.sent}


class LineConnection:
    role = "?"

    def __init__(self, hub, reader, writer):
        self.hub = hub
        self.reader = reader
        self.writer = writer
        sock = writer.get_extra_info("socket")
        if sock is not None:
            # Split writes must reach the peer as separate segments.
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        peer = writer.get_extra_info("peername") or ("?", 0)
        self.peer = peer
        self.record = hub.new_record(self.role, peer)
        self.closed = False
        self._out = []
        self._close_after = False

    @property
    def account(self):
        return self.record.account

    @account.setter
    def account(self, email):
        self.record.account = email

    def handlers(self):
        raise NotImplementedError

    def on_unknown(self, tokens):
        pass

    def on_closed(self):
        pass

    async def serve(self):
        table = self.handlers()
        try:
            while not self.closed:
                item = await read_command(self.reader)
                if item is None:
                    break
                line, tokens, payload = item
                self.record.received.append(line + ("\r\n" + to_text(payload) if payload else ""))
                log.info("%s#%d <- %s", self.role, self.record.id, mask(line))
                handler = table.get(tokens[0])
                try:
                    if handler:
                        handler(tokens, payload)
                    else:
                        self.on_unknown(tokens)
                except Exception:
                    log.error("%s#%d handler failed:\n%s", self.role, self.record.id, traceback.format_exc())
                    self.reply("500 %s" % (tokens[1] if len(tokens) > 1 else "0"))
                await self.flush(tokens[0])
        except ProtocolError as exc:
            log.warning("%s#%d dropped: %s", self.role, self.record.id, exc)
        except (ConnectionError, OSError):
            pass
        finally:
            self.close()
            self.record.open = False
            self.on_closed()
            log.info("%s#%d closed", self.role, self.record.id)

    # --- sending --------------------------------------------------------------------------

    def reply(self, text):
        """Queue a line answering the command being handled (subject to fault injection)."""
        self._out.append(to_bytes(text) + b"\r\n")
        self._note_sent(text)

    def reply_bytes(self, data, note):
        self._out.append(data)
        self._note_sent(note)

    def close_after_reply(self):
        self._close_after = True

    def push(self, text):
        """Send an unsolicited line at once."""
        self.push_bytes(to_bytes(text) + b"\r\n", text)

    def push_bytes(self, data, note=None):
        # A connection the peer has already dropped (its end not yet read) takes nothing more:
        # asyncio would only count the writes and warn.
        if self.closed or self.writer.is_closing():
            return
        self.writer.write(data)
        self._note_sent(note if note is not None else to_text(data))

    def _note_sent(self, text):
        self.record.sent.append(text)
        log.info("%s#%d -> %s", self.role, self.record.id, mask(text.split("\r\n")[0]))

    async def flush(self, command):
        data = b"".join(self._out)
        self._out.clear()
        fault = self.hub.take_fault(self.role, command)
        if fault is None:
            if data and not self.closed and not self.writer.is_closing():
                self.writer.write(data)
        else:
            log.info("%s#%d fault %s on %s", self.role, self.record.id, fault, command)
            if fault == "garbage":
                self.writer.write(GARBAGE + data)
            elif fault == "half":
                self.writer.write(data[: max(1, len(data) // 2)])
                self._close_after = True
            elif fault == "split":
                await self.send_pieces(data, [max(1, len(data) // 2)], SPLIT_DELAY)
            else:
                self._close_after = True
        if self._close_after:
            await self._drain()
            await self._close_orderly()

    async def _close_orderly(self):
        """Stops writing and lets the client end the connection (waiting CLOSE_WAIT seconds at
        most), so that what it sent meanwhile does not turn the close into a reset."""
        if not self.closed and self.writer.can_write_eof():
            self.writer.write_eof()
            self.closed = True  # nothing more goes out
            try:
                await asyncio.wait_for(self._discard_input(), CLOSE_WAIT)
            except (asyncio.TimeoutError, ConnectionError, OSError):
                pass
            self.writer.close()
        self.close()

    async def _discard_input(self):
        while await self.reader.read(4096):
            pass

    async def send_pieces(self, data, cuts, delay):
        """Write data cut at the given offsets, pausing between the pieces."""
        start = 0
        for end in sorted(c for c in cuts if 0 < c < len(data)) + [len(data)]:
            if self.closed:
                return
            self.writer.write(data[start:end])
            await self._drain()
            start = end
            if end < len(data):
                await asyncio.sleep(delay)

    async def _drain(self):
        try:
            await self.writer.drain()
        except (ConnectionError, OSError):
            pass

    def close(self):
        if not self.closed:
            self.closed = True
            self.writer.close()
