"""The peer's notification-server side: sign-in through dispatch and Passport, presence, the
server's challenges, switchboard requests and rings."""

import asyncio

from passport_client import passport_ticket
from peer_link import CommandLink
from wire import challenge_answer, decode_name, to_bytes

CLIENT_VERSION = "0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS"
PRODUCT_ID = "PROD0038W!61ZTF9"
PRODUCT_KEY = "VT6PX?UQTM4WM%YR"


class SignInError(Exception):
    pass


class NotificationClient:
    """on_ring(tokens) gets every RNG; on_signed_out(reason) the end of the connection."""

    def __init__(self, on_ring, on_signed_out):
        self.on_ring = on_ring
        self.on_signed_out = on_signed_out
        self.link = None
        self.email = None
        self.name = None
        self.status = "FLN"
        self.contacts = {}     # email -> status, as the server announced them
        self.out_reason = None

    async def _greet(self, address, email, name):
        link = await CommandLink.open(address, name, self._on_item)
        await link.request("VER", "MSNP8 CVR0")
        await link.request("CVR", "%s %s" % (CLIENT_VERSION, email))
        return link, await link.request("USR", "TWN I " + email, answers=("USR", "XFR"))

    async def sign_in(self, dispatch, nexus_port, ca_file, email, password, status):
        """Dispatch, its redirect, Passport, the ticket; then SYN and CHG. Raises SignInError."""
        try:
            link, answer = await self._greet(dispatch, email, "dispatch")
            if answer[0] == "XFR":
                link.close()
                link, answer = await self._greet(answer[3], email, "ns")
            self.link = link
            ticket = await asyncio.to_thread(passport_ticket, nexus_port, ca_file, email, password, answer[4])
            if ticket is None:
                raise SignInError("Passport refused the sign-in")
            answer = await link.request("USR", "TWN S " + ticket)
            self.email, self.name = email, decode_name(answer[4])
            await link.request("SYN", "0")
            await self.change_status(status)
            link.on_closed = self._on_closed
        except Exception as exc:
            if self.link:
                self.link.close()
            raise SignInError("sign-in failed: %s" % (exc,)) from exc

    async def change_status(self, status):
        self.status = (await self.link.request("CHG", status + " 0"))[2]

    async def switchboard(self):
        """XFR SB: (address, cookie)."""
        answer = await self.link.request("XFR", "SB")
        return answer[3], answer[5]

    def sign_out(self):
        if self.link:
            self.link.say_out()

    def _on_item(self, line, tokens, payload):
        command = tokens[0]
        if command in ("ILN", "NLN") and len(tokens) > 3:
            email = tokens[3] if command == "ILN" else tokens[2]
            self.contacts[email] = tokens[2] if command == "ILN" else tokens[1]
        elif command == "FLN" and len(tokens) > 1:
            self.contacts[tokens[1]] = "FLN"
        elif command == "RNG":
            self.on_ring(tokens)
        elif command == "CHL" and len(tokens) > 2:
            digest = challenge_answer(tokens[2], PRODUCT_KEY).encode()
            line = "QRY %d %s 32" % (self.link.next_trid(), PRODUCT_ID)
            self.link.send_bytes(to_bytes(line) + b"\r\n" + digest, line)
        elif command == "OUT":
            self.out_reason = tokens[1] if len(tokens) > 1 else ""

    def _on_closed(self):
        self.status = "FLN"
        self.on_signed_out(self.out_reason)
