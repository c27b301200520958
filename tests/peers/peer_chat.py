"""One chat of the peer on a switchboard: login, calls, the participants, messages both ways."""

from peer_link import CommandLink
from wire import decode_name, to_bytes, to_text

DEFAULT_FORMAT = "FN=Arial; EF=; CO=0; CS=0; PF=22"


def text_payload(text, im_format=DEFAULT_FORMAT):
    return to_bytes("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                    "X-MMS-IM-Format: %s\r\n\r\n%s" % (im_format, text))


def typing_payload(email):
    return to_bytes("MIME-Version: 1.0\r\nContent-Type: text/x-msmsgscontrol\r\nTypingUser: %s\r\n\r\n\r\n" % email)


def split_payload(payload):
    """(header fields with lower-case names, body text) of a MIME-style payload."""
    head, _, body = to_text(payload).partition("\r\n\r\n")
    return parse_fields(head), body


def parse_fields(text):
    """'Name: value' lines to {lower-case name: value}; lines without ': ' are skipped."""
    fields = {}
    for line in text.split("\r\n"):
        name, sep, value = line.partition(": ")
        if sep:
            fields.setdefault(name.lower(), value)
    return fields


def kind_of(content_type):
    if "text/x-msmsgscontrol" in content_type:
        return "typing"
    if "text/x-msmsgsinvite" in content_type:
        return "invitation"
    return "text"


class Chat:
    """on_invitation(chat, fields) gets the fields of every invitation message that arrives."""

    def __init__(self, number, email, on_invitation):
        self.number = number
        self.email = email
        self.on_invitation = on_invitation
        self.session_id = None
        self.state = "opening"
        self.members = {}      # email -> display name, the other participants present now
        self.messages = []     # every MSG received, in order
        self.calls = []        # {"email", "answer"} per CAL
        self.link = None

    async def _connect(self, address):
        self.link = await CommandLink.open(address, "sb%d" % self.number, self._on_item, self._on_closed)

    async def open(self, address, cookie):
        """A chat of our own: USR with the cookie of XFR SB."""
        await self._connect(address)
        await self.link.request("USR", "%s %s" % (self.email, cookie), trid=0)
        self.state = "ready"

    async def answer(self, address, cookie, session_id):
        """Answering a RNG: ANS; the participants come as IRO before the answer."""
        self.session_id = session_id
        await self._connect(address)
        await self.link.request("ANS", "%s %s %s" % (self.email, cookie, session_id), trid=0)
        self.state = "ready"

    async def call(self, email):
        """CAL: 'RINGING' (and the session id learnt) or the error code."""
        try:
            answer = await self.link.request("CAL", email)
            self.session_id = answer[3]
            result = answer[2]
        except Exception as exc:
            result = getattr(exc, "code", str(exc))
        self.calls.append({"email": email, "answer": result})
        return result

    def send_payload(self, payload, ack="U"):
        line = "MSG %d %s %d" % (self.link.next_trid(), ack, len(payload))
        self.link.send_bytes(to_bytes(line) + b"\r\n" + payload, line)

    def leave(self):
        if self.link:
            self.link.say_out()

    def _on_item(self, line, tokens, payload):
        command = tokens[0]
        if command == "IRO" and len(tokens) > 5:
            self.members[tokens[4]] = decode_name(tokens[5])
        elif command == "JOI" and len(tokens) > 2:
            self.members[tokens[1]] = decode_name(tokens[2])
        elif command == "BYE" and len(tokens) > 1:
            self.members.pop(tokens[1], None)
        elif command == "MSG" and len(tokens) > 2:
            self._on_message(tokens[1], decode_name(tokens[2]), payload)

    def _on_message(self, sender, name, payload):
        fields, body = split_payload(payload)
        content_type = fields.get("content-type", "")
        kind = kind_of(content_type)
        self.messages.append({"from": sender, "name": name, "kind": kind, "content_type": content_type,
                              "format": fields.get("x-mms-im-format"), "text": body, "payload": to_text(payload)})
        if kind == "invitation":
            self.on_invitation(self, parse_fields(body))

    def _on_closed(self):
        self.state = "ended"
        self.members.clear()

    def to_json(self):
        return {"chat": self.number, "session": self.session_id, "state": self.state, "members": self.members,
                "calls": self.calls, "messages": self.messages}
