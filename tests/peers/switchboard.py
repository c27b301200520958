"""Switchboard server: chat sessions joined by cookie, with CAL invitations and MSG relay."""

import logging

from connection import LineConnection
from wire import encode_name, is_number, to_text

log = logging.getLogger("msnp8")


class Switchboard:
    """One chat: its participants, in the order they joined."""

    def __init__(self, session_id):
        self.id = session_id
        self.members = {}   # email -> SwitchboardConnection

    def others(self, conn):
        return [c for c in self.members.values() if c is not conn and not c.closed]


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

    def _join(self, email):
        acc = self.hub.store.get(email)
        self.account = email
        self.name = acc.name if acc else email

    def on_usr(self, tokens, _):
        trid = tokens[1] if len(tokens) > 1 else "0"
        entry = self.hub.sb_cookies.pop(tokens[3], None) if len(tokens) > 3 else None
        if self.board is not None or entry is None or entry[0] != tokens[2] or entry[1] is not None:
            self.reply("911 %s" % trid)
            self.close_after_reply()
            return
        self._join(tokens[2])
        self.board = Switchboard(self.hub.new_session_id())
        self.hub.switchboards[self.board.id] = self.board
        self.board.members[self.account] = self
        self.reply("USR %s OK %s %s" % (trid, self.account, encode_name(self.name)))

    def on_ans(self, tokens, _):
        trid = tokens[1] if len(tokens) > 1 else "0"
        entry = self.hub.sb_cookies.pop(tokens[3], None) if len(tokens) > 4 else None
        if (self.board is not None or entry is None or entry[0] != tokens[2] or entry[1] is None
                or entry[2] != tokens[4] or entry[1].id not in self.hub.switchboards):
            self.reply("911 %s" % trid)
            self.close_after_reply()
            return
        self._join(tokens[2])
        self.board = entry[1]
        present = self.board.others(self)
        for n, other in enumerate(present, 1):
            self.reply("IRO %s %d %d %s %s" % (trid, n, len(present), other.account, encode_name(other.name)))
        self.reply("ANS %s OK" % trid)
        for other in present:
            other.push("JOI %s %s" % (self.account, encode_name(self.name)))
        self.board.members[self.account] = self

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
        target.push("RNG %s %s CKI %s %s %s" % (self.board.id, address, cookie, self.account,
                                                encode_name(self.name)))

    def on_msg(self, tokens, payload):
        trid = tokens[1] if len(tokens) > 1 else "0"
        ack = tokens[2] if len(tokens) > 2 else ""
        if self.board is None:
            self.reply("302 %s" % trid)
            return
        if len(tokens) < 4 or ack not in ("U", "A", "N", "D") or not is_number(tokens[3]):
            self.reply("201 %s" % trid)
            return
        head = "MSG %s %s %d" % (self.account, encode_name(self.name), len(payload))
        others = self.board.others(self)
        for other in others:
            other.push_bytes(head.encode("utf-8") + b"\r\n" + payload, head + "\r\n" + to_text(payload))
        if not others and ack in ("A", "N"):
            self.reply("NAK %s" % trid)
        elif others and ack == "A":
            self.reply("ACK %s" % trid)

    def on_out(self, tokens, _):
        self.close_after_reply()

    def on_closed(self):
        board, self.board = self.board, None
        if board is None or board.members.get(self.account) is not self:
            return
        del board.members[self.account]
        for other in board.others(self):
            other.push("BYE %s" % self.account)
        if not board.members:
            self.hub.switchboards.pop(board.id, None)
