"""Switchboard server: chat sessions joined by cookie, with CAL invitations and MSG relay."""

import asyncio
import logging

from connection import LineConnection
from wire import encode_name, is_number, to_text

log = logging.getLogger("msnp8")

# Later dialects name the caller's client in a RNG after the tokens MSNP8 has.
LATER_RNG_TOKENS = "U messenger.msn.com 1"


class Switchboard:
    """One chat: who is in it now, everyone who ever joined, and every MSG it relayed."""

    def __init__(self, session_id):
        self.id = session_id
        self.members = {}        # email -> SwitchboardConnection, the participants present now
        self.participants = []   # every connection that joined, in order
        self.relayed = []        # {"from", "to", "payload"} per MSG, in order
        self.open = True
        self._idle = None

    def others(self, conn):
        return [c for c in self.members.values() if c is not conn and not c.closed]

    def join(self, conn):
        self.members[conn.account] = conn
        self.participants.append(conn)

    def leave(self, conn):
        """conn has gone; the chat ends with its last participant."""
        del self.members[conn.account]
        if not self.members:
            self._end()

    def touch(self, idle_seconds):
        """A message went through: the idle close is due idle_seconds from now (never when 0)."""
        if self._idle is not None:
            self._idle.cancel()
            self._idle = None
        if idle_seconds > 0 and self.open:
            self._idle = asyncio.get_running_loop().call_later(idle_seconds, self.close)

    def close(self):
        """The server ends the chat: every participant's connection closes without a word."""
        log.info("sb %s closed by the server", self.id)
        for conn in list(self.members.values()):
            conn.close()
        self._end()

    def _end(self):
        self.open = False
        self.touch(0)

    def to_json(self):
        # What each participant was sent is the record of its connection.
        return {"id": self.id, "open": self.open, "members": list(self.members), "relayed": self.relayed,
                "participants": [{"connection": c.record.id, "account": c.account, "open": c.record.open,
                                  "received": c.record.sent} for c in self.participants]}


class SwitchboardConnection(LineConnection):
    role = "sb"

    def __init__(self, hub, reader, writer):
        super().__init__(hub, reader, writer)
        self.board = None
        self.name = ""

    def handlers(self):
        return {"USR": self.on_usr, "ANS": self.on_ans, "CAL": self.on_cal,
                "MSG": self.on_msg, "OUT": self.on_out}

    def on_unknown(self, tokens):
        self.reply("200 %s" % (tokens[1] if len(tokens) > 1 else "0"))

    def _sign_in(self, email):
        acc = self.hub.store.get(email)
        self.account = email
        self.name = acc.name if acc else email

    def _refuse_login(self, trid):
        self.reply("911 %s" % trid)
        self.close_after_reply()

    def _client_id(self, conn):
        """The later dialects' extra token of JOI and IRO: the client id its CHG gave, or 0."""
        if not self.hub.options.sb_later_dialect:
            return ""
        session = self.hub.sessions.get(conn.account)
        return " " + ((session.client_id if session else None) or "0")

    def on_usr(self, tokens, _):
        trid = tokens[1] if len(tokens) > 1 else "0"
        entry = self.hub.sb_cookies.pop(tokens[3], None) if len(tokens) > 3 else None
        if self.board is not None or entry is None or entry[0] != tokens[2] or entry[1] is not None:
            self._refuse_login(trid)
            return
        self._sign_in(tokens[2])
        self.board = self.hub.new_switchboard()
        self.board.join(self)
        self.board.touch(self.hub.options.sb_idle_seconds)
        self.reply("USR %s OK %s %s" % (trid, self.account, encode_name(self.name)))

    def on_ans(self, tokens, _):
        trid = tokens[1] if len(tokens) > 1 else "0"
        entry = self.hub.sb_cookies.pop(tokens[3], None) if len(tokens) > 4 else None
        if (self.board is not None or entry is None or entry[0] != tokens[2] or entry[1] is None
                or entry[2] != tokens[4] or not entry[1].open):
            self._refuse_login(trid)
            return
        self._sign_in(tokens[2])
        self.board = entry[1]
        present = self.board.others(self)
        for n, other in enumerate(present, 1):
            self.reply("IRO %s %d %d %s %s%s" % (trid, n, len(present), other.account, encode_name(other.name),
                                                 self._client_id(other)))
        self.reply("ANS %s OK" % trid)
        for other in present:
            other.push("JOI %s %s%s" % (self.account, encode_name(self.name), self._client_id(self)))
        self.board.join(self)

    def on_cal(self, tokens, _):
        trid = tokens[1] if len(tokens) > 1 else "0"
        if self.board is None:
            self.reply("302 %s" % trid)
            return
        email = tokens[2] if len(tokens) > 2 else ""
        if email in self.board.members:
            self.reply("215 %s" % trid)
            return
        target = self.hub.sessions.get(email)
        target_acc = self.hub.store.get(email)
        if (target is None or target.status in (None, "HDN") or target_acc is None
                or not target_acc.allows(self.account)):
            self.reply("217 %s" % trid)
            return
        cookie = self.hub.new_cookie(email, self.board, self.board.id)
        self.reply("CAL %s RINGING %s" % (trid, self.board.id))
        address = "%s:%d" % (self.hub.options.host, self.hub.ports["sb"])
        ring = "RNG %s %s CKI %s %s %s" % (self.board.id, address, cookie, self.account, encode_name(self.name))
        target.push(ring + (" " + LATER_RNG_TOKENS if self.hub.options.sb_later_dialect else ""))

    def on_msg(self, tokens, payload):
        trid = tokens[1] if len(tokens) > 1 else "0"
        ack = tokens[2] if len(tokens) > 2 else ""
        if self.board is None:
            self.reply("302 %s" % trid)
            return
        if len(tokens) < 4 or ack not in ("U", "A", "N", "D") or not is_number(tokens[3]):
            self.reply("201 %s" % trid)
            return
        limit = self.hub.options.sb_max_payload
        if limit and len(payload) > limit:
            # As today's servers do: the sender is cut off and nothing is relayed.
            log.info("sb#%d MSG of %d bytes over %d: closing", self.record.id, len(payload), limit)
            self.close_after_reply()
            return
        head = "MSG %s %s %d" % (self.account, encode_name(self.name), len(payload))
        others = self.board.others(self)
        self.board.relayed.append({"from": self.account, "to": [o.account for o in others],
                                   "payload": to_text(payload)})
        self.board.touch(self.hub.options.sb_idle_seconds)
        for other in others:
            other.push_bytes(head.encode("utf-8") + b"\r\n" + payload, head + "\r\n" + to_text(payload))
        # D, the mode of later clients' peer-to-peer data, is acknowledged as A is.
        if not others and ack in ("A", "N", "D"):
            self.reply("NAK %s" % trid)
        elif others and ack in ("A", "D"):
            self.reply("ACK %s" % trid)

    def on_out(self, tokens, _):
        self.close_after_reply()

    def on_closed(self):
        board, self.board = self.board, None
        if board is None or board.members.get(self.account) is not self:
            return
        board.leave(self)
        for other in board.others(self):
            other.push("BYE %s" % self.account)
