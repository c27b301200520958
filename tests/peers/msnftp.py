"""MSNFTP on an established data connection, as receiver or sender, with the faults a test asks for.

The receiver sends VER, USR with its sign-in name and the auth cookie, TFR after the sender's FIL,
and BYE once all bytes are in; the sender answers VER, checks the cookie, announces the size with
FIL and sends the file in blocks of at most 2045 bytes, each after a 3-byte header (0, length low,
length high); an empty file is the end-of-data block 1 0 0.
"""

import asyncio
import hashlib
from dataclasses import dataclass

BLOCK = 2045
SUCCESS = "16777989"
SUCCESS_CODES = ("16777987", "16777989")
PIECE_DELAY = 0.05
DISCONNECT_POINTS = ("after-ver", "after-usr", "after-fil", "mid-data")


class Stopped(Exception):
    """The data phase ends here, for the reason given (a fault asked for, or the other side)."""


@dataclass
class Plan:
    """What this side does differently from the plain exchange."""
    disconnect: str = ""          # one of DISCONNECT_POINTS: the connection is closed there
    wrong_cookie: bool = False    # receiver: USR with another cookie
    ccl_after: int = -1           # receiver: CCL once this many bytes are in (-1: never)
    bye: str = SUCCESS            # receiver: the BYE code at the end
    ver: str = "MSNFTP"           # what follows "VER " in this side's VER
    split_commands: bool = False  # every command line in two writes
    join_commands: bool = False   # receiver: VER and USR in one write; sender: VER and FIL
    split_headers: int = 0        # sender: the first N block headers cut across two writes
    fil_size: int = -1            # sender: announce this size in FIL instead of the file's
    hold: bool = False            # connecting side: connects only on the CONNECT command


def parse_plan(words):
    """Words 'name[=value]' of a control command to a Plan; ValueError for one it does not know."""
    plan = Plan()
    for word in words:
        name, _, value = word.partition("=")
        if name == "disconnect" and value in DISCONNECT_POINTS:
            plan.disconnect = value
        elif name == "wrong-cookie" and not value:
            plan.wrong_cookie = True
        elif name == "ccl":
            plan.ccl_after = int(value or 1)
        elif name == "bye" and value.isdigit():
            plan.bye = value
        elif name == "ver" and value:
            plan.ver = value
        elif name in ("split-commands", "join-commands", "hold") and not value:
            setattr(plan, name.replace("-", "_"), True)
        elif name == "split-headers":
            plan.split_headers = int(value or 3)
        elif name == "fil-size":
            plan.fil_size = int(value)
        else:
            raise ValueError("unknown transfer option " + word)
    return plan


class DataPhase:
    """One MSNFTP exchange; report is the transfer's record (state, bytes, sha256, commands...)."""

    def __init__(self, reader, writer, plan, report):
        self.reader = reader
        self.writer = writer
        self.plan = plan
        self.report = report

    # --- lines ----------------------------------------------------------------------------

    async def send_lines(self, *lines):
        """Writes command lines: one write each, cut in two, or all in one, as the plan says."""
        for line in lines:
            self.report["commands"].append(">" + line)
        data = [line.encode() + b"\r\n" for line in lines]
        if self.plan.join_commands:
            data = [b"".join(data)]
        for piece in data:
            if self.plan.split_commands:
                await self._write_cut(piece, len(piece) // 2)
            else:
                self.writer.write(piece)
        await self.writer.drain()

    async def _write_cut(self, data, at):
        self.writer.write(data[:at])
        await self.writer.drain()
        await asyncio.sleep(PIECE_DELAY)
        self.writer.write(data[at:])

    async def read_words(self):
        """The next command line, as its words."""
        try:
            raw = await self.reader.readuntil(b"\r\n")
        except asyncio.IncompleteReadError as exc:
            raise Stopped("the other side closed the connection") from exc
        except asyncio.LimitOverrunError as exc:
            raise Stopped("a command line without an end") from exc
        line = raw[:-2].decode("utf-8", "surrogateescape")
        self.report["commands"].append("<" + line)
        return line.split(" ")

    def stop_at(self, point):
        if self.plan.disconnect == point:
            raise Stopped("disconnected %s, as asked" % point)

    # --- receiver ---------------------------------------------------------------------------

    async def receive(self, email, auth_cookie, path):
        cookie = auth_cookie
        if self.plan.wrong_cookie:
            cookie = str((int(auth_cookie) + 1) % 2147483647) if auth_cookie.isdigit() else auth_cookie + "0"
        usr = "USR %s %s" % (email, cookie)
        if self.plan.join_commands:
            await self.send_lines("VER " + self.plan.ver, usr)
            await self._expect_ver()
        else:
            await self.send_lines("VER " + self.plan.ver)
            await self._expect_ver()
            self.stop_at("after-ver")
            await self.send_lines(usr)
        self.stop_at("after-usr")
        words = await self.read_words()
        if words[0] == "CCL":
            raise Stopped("the sender sent CCL")
        if words[0] != "FIL" or len(words) < 2 or not words[1].isdigit():
            raise Stopped("expected FIL <size>, got %s" % " ".join(words))
        size = self.report["size"] = int(words[1])
        self.stop_at("after-fil")
        await self.send_lines("TFR")
        self.report["state"] = "transferring"
        await self._receive_blocks(size, path)
        # Every byte is in: the sender may close as soon as it reads the BYE.
        self.report["bye"] = self.plan.bye
        self.report["state"] = "completed"
        await self.send_lines("BYE " + self.plan.bye)

    async def _expect_ver(self):
        words = await self.read_words()
        if words[0] != "VER" or "MSNFTP" not in words[1:]:
            raise Stopped("the sender's VER names no MSNFTP")

    async def _receive_blocks(self, size, path):
        digest = hashlib.sha256()
        received = 0
        with open(path, "wb") as out:
            while received < size:
                try:
                    header = await self.reader.readexactly(3)
                    if header[0] == 1:
                        break
                    data = await self.reader.readexactly(header[1] | header[2] << 8)
                except asyncio.IncompleteReadError as exc:
                    raise Stopped("the other side closed the connection mid-data") from exc
                out.write(data)
                digest.update(data)
                received += len(data)
                self.report["bytes"] = received
                self.report["sha256"] = digest.hexdigest()
                if 0 <= self.plan.ccl_after <= received:
                    await self.send_lines("CCL")
                    raise Stopped("CCL sent, as asked")
                if received >= size // 2:
                    self.stop_at("mid-data")
        self.report["sha256"] = digest.hexdigest()

    # --- sender -----------------------------------------------------------------------------

    async def send(self, path, auth_cookie):
        words = await self.read_words()
        if words[0] != "VER" or not any(w.upper() == "MSNFTP" for w in words[1:]):
            raise Stopped("the receiver's VER names no MSNFTP")
        size = self.report["size"]
        fil = "FIL %d" % (size if self.plan.fil_size < 0 else self.plan.fil_size)
        if self.plan.join_commands:
            await self.send_lines("VER " + self.plan.ver, fil)
            await self._expect_usr(auth_cookie)
        else:
            await self.send_lines("VER " + self.plan.ver)
            self.stop_at("after-ver")
            await self._expect_usr(auth_cookie)
            self.stop_at("after-usr")
            await self.send_lines(fil)
        self.stop_at("after-fil")
        words = await self.read_words()
        if words[0] != "TFR":
            raise Stopped("expected TFR, got %s" % " ".join(words))
        self.report["state"] = "transferring"
        closing = asyncio.get_running_loop().create_task(self.read_words())
        try:
            try:
                await self._send_blocks(path, size, closing)
            except (ConnectionError, OSError):
                pass  # what the receiver said before the connection broke tells how it ended
            words = await closing
        finally:
            closing.cancel()
        self.report["bye"] = words[1] if words[0] == "BYE" and len(words) > 1 else None
        if words[0] == "BYE" and self.report["bye"] in SUCCESS_CODES:
            self.report["state"] = "completed"
        else:
            raise Stopped("the receiver ended with " + " ".join(words))

    async def _expect_usr(self, auth_cookie):
        words = await self.read_words()
        if words[0] != "USR" or len(words) < 3 or words[2] != auth_cookie:
            raise Stopped("USR without the auth cookie")

    async def _send_blocks(self, path, size, closing):
        digest = hashlib.sha256()
        sent = blocks = 0
        with open(path, "rb") as source:
            while not closing.done():
                data = source.read(BLOCK)
                if not data:
                    # The file ran short of its size, or is empty.
                    self.writer.write(b"\x01\x00\x00")
                    break
                header = bytes((0, len(data) & 0xFF, len(data) >> 8))
                if blocks < self.plan.split_headers:
                    # Cut after the first or the second byte, in turn.
                    await self._write_cut(header + data, 1 + blocks % 2)
                else:
                    self.writer.write(header + data)
                blocks += 1
                sent += len(data)
                digest.update(data)
                self.report["bytes"] = sent
                self.report["sha256"] = digest.hexdigest()
                await self.writer.drain()
                if sent >= size // 2:
                    self.stop_at("mid-data")
                if sent >= size:
                    break
        self.report["sha256"] = digest.hexdigest()
        await self.writer.drain()
