"""One file transfer of the peer: the invitation messages in the chat (INVITE, ACCEPT, CANCEL),
who listens and who connects, then MSNFTP on a direct connection over loopback.

The roles: a sender that listens says "Connectivity: U" in its INVITE; the receiver then accepts
without an address and the sender's own ACCEPT names its address, port and auth cookie
("Sender-Connect: FALSE"). A sender that connects says "Connectivity: N"; the receiver then listens
and its ACCEPT names the address ("Sender-Connect: TRUE"), unless it cannot listen either, when it
cancels at once.
"""

import asyncio
import logging
import os
import secrets

from msnftp import DataPhase, Stopped
from peer_link import NETWORK, nodelay
from wire import to_bytes

log = logging.getLogger("msnftp-peer")

FILE_TRANSFER_GUID = "{5D3E02AB-6190-11d3-BBBB-00C04F795683}"
INVITATION_HEAD = "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsinvite; charset=UTF-8\r\n\r\n"
# Until the data connection is up, a CANCEL ends the transfer.
WAITING = ("inviting", "invited", "accepting", "listening", "held", "connecting")
FINAL = ("completed", "failed", "cancelled", "peer-cancelled")
CONNECT_SECONDS = 10.0


def new_cookie():
    """A number from 0 to 2147483646, in decimal."""
    return str(secrets.randbelow(2147483647))


class Transfer:
    """One file offered (sender) or received (receiver) through a chat. Everything a test may want
    to see is in report, which the control port shows as it is."""

    def __init__(self, number, chat, email, sender, plan, listen_port=0):
        self.chat = chat
        self.email = email
        self.sender = sender
        self.plan = plan
        self.listen_port = listen_port
        self.listener = False
        self.address = ""
        self.port = 6891
        self.auth_cookie = ""
        self.path = ""
        self._server = None
        self._writer = None    # the data connection, once there is one
        self._data = None
        self.report = {"transfer": number, "chat": chat.number, "role": "sender" if sender else "receiver",
                       "listener": False, "state": "new", "cookie": "", "name": "", "size": 0, "path": "",
                       "bytes": 0, "sha256": None, "bye": None, "error": None, "invitations": [], "commands": []}

    @property
    def state(self):
        return self.report["state"]

    @state.setter
    def state(self, value):
        if value != self.report["state"]:
            log.info("transfer %d: %s", self.report["transfer"], value)
            self.report["state"] = value

    @property
    def cookie(self):
        return self.report["cookie"]

    def fail(self, why):
        self.report["error"] = why
        self.state = "failed"

    # --- invitation messages ------------------------------------------------------------------

    def _send_invitation(self, fields):
        self.report["invitations"].append({"sent": dict(fields)})
        text = INVITATION_HEAD + "".join("%s: %s\r\n" % kv for kv in fields) + "\r\n"
        self.chat.send_payload(to_bytes(text))

    def offer(self, path, listen, name=None, size=None):
        """Sender: INVITE for the file at path (announced under name and size when given)."""
        self.path = self.report["path"] = path
        self.listener = self.report["listener"] = listen
        self.report.update(cookie=new_cookie(), name=name or os.path.basename(path),
                           size=os.path.getsize(path))
        self._send_invitation([
            ("Application-Name", "File Transfer"), ("Application-GUID", FILE_TRANSFER_GUID),
            ("Invitation-Command", "INVITE"), ("Invitation-Cookie", self.cookie),
            ("Application-File", self.report["name"]),
            ("Application-FileSize", str(self.report["size"]) if size is None else size),
            ("Connectivity", "U" if listen else "N")])
        self.state = "inviting"

    def invited(self, fields, path, force_client):
        """Receiver: an INVITE arrived; the file will be written at path."""
        self.path = self.report["path"] = path
        size = fields.get("application-filesize", "")
        self.report.update(cookie=fields.get("invitation-cookie", ""), name=fields.get("application-file", ""),
                           size=int(size) if size.isdigit() else size)
        self.state = "invited"
        if fields.get("connectivity") == "N":
            if force_client:
                self.cancel("FTTIMEOUT")
            else:
                self.listener = self.report["listener"] = True

    async def accept(self, plan=None):
        """Receiver: takes the offer."""
        if self.state != "invited":
            raise ValueError("transfer %d is %s, not invited" % (self.report["transfer"], self.state))
        self.plan = plan if plan is not None else self.plan
        self.state = "accepting"
        await self._send_accept()

    async def _send_accept(self):
        fields = [("Invitation-Command", "ACCEPT"), ("Invitation-Cookie", self.cookie),
                  ("Launch-Application", "FALSE"), ("Request-Data", "IP-Address:")]
        if self.listener:
            try:
                await self._listen()
            except OSError as exc:
                self.fail("could not listen on port %d: %s" % (self.listen_port, exc))
                return
            fields += [("IP-Address", self.address), ("Port", str(self.port)), ("AuthCookie", self.auth_cookie)]
        sender_connects = self.sender != self.listener
        fields.append(("Sender-Connect", "TRUE" if sender_connects else "FALSE"))
        self._send_invitation(fields)

    async def on_invitation(self, fields):
        """ACCEPT or CANCEL of the other side for this transfer."""
        self.report["invitations"].append({"received": fields})
        command = fields.get("invitation-command")
        if command == "CANCEL" and self.state in WAITING:
            # A connection still awaited is given up.
            self._close_listener()
            self.state = "peer-cancelled"
        elif command == "ACCEPT" and self.state in ("inviting", "accepting"):
            await self._on_accept(fields)

    async def _on_accept(self, fields):
        if fields.get("ip-address"):
            self.address = fields["ip-address"]
        if fields.get("port"):
            self.port = int(fields["port"]) if fields["port"].isdigit() else -1
        if fields.get("authcookie"):
            self.auth_cookie = fields["authcookie"]
        if fields.get("sender-connect") == "TRUE" and self.sender == self.listener:
            self.cancel("FTTIMEOUT")
            return
        if not (self.address and self.auth_cookie):
            self.state = "accepting"
            await self._send_accept()
        if self.address and self.auth_cookie and not self.listener:
            if self.plan.hold:
                self.state = "held"
            else:
                self.connect()

    def connect(self):
        """Connects to the address the other side named (at once, or on command for a held one)."""
        if self.state not in ("accepting", "inviting", "held"):
            raise ValueError("transfer %d is %s, not ready to connect" % (self.report["transfer"], self.state))
        self._data = asyncio.get_running_loop().create_task(self._connect())

    def cancel(self, code="FTTIMEOUT"):
        """CANCEL while the invitation is open; in the data phase the connection is ended (with
        CCL from a receiver)."""
        if self.state in WAITING:
            self._send_invitation([("Invitation-Command", "CANCEL"), ("Invitation-Cookie", self.cookie),
                                   ("Cancel-Code", code)])
            self.state = "cancelled"
            self._close_listener()
        elif self.state in ("negotiating", "transferring") and self._writer is not None:
            if not self.sender:
                self.report["commands"].append(">CCL")
                self._writer.write(b"CCL\r\n")
            self._writer.close()
            self.fail("cancelled")

    # --- the data connection ------------------------------------------------------------------

    async def _listen(self):
        self._server = await asyncio.start_server(self._accepted, NETWORK.home, self.listen_port)
        self.address, self.port = NETWORK.home, self._server.sockets[0].getsockname()[1]
        if not self.auth_cookie:
            self.auth_cookie = new_cookie()
        self.state = "listening"

    def _close_listener(self):
        if self._server is not None:
            self._server.close()

    async def _accepted(self, reader, writer):
        if self._writer is not None or self.state in FINAL:
            writer.close()
            return
        # The first connection is the data connection: nobody else is let in.
        self._close_listener()
        await self._run(reader, writer)

    async def _connect(self):
        if self.address not in NETWORK.reachable or not 0 < self.port < 65536:
            self.fail("not connecting to %s:%d: the peer connects to %s only"
                      % (self.address, self.port, ", ".join(sorted(NETWORK.reachable))))
            return
        self.state = "connecting"
        try:
            reader, writer = await asyncio.wait_for(asyncio.open_connection(self.address, self.port), CONNECT_SECONDS)
        except (OSError, asyncio.TimeoutError) as exc:
            self.fail("could not connect: %s" % (exc,))
            return
        if self.state in FINAL:
            writer.close()
            return
        await self._run(reader, writer)

    async def _run(self, reader, writer):
        self._writer = writer
        nodelay(writer)
        self.state = "negotiating"
        phase = DataPhase(reader, writer, self.plan, self.report)
        try:
            if self.sender:
                await phase.send(self.path, self.auth_cookie)
            else:
                await phase.receive(self.email, self.auth_cookie, self.path)
        except Stopped as exc:
            if self.state not in FINAL:
                self.fail(str(exc))
        except (OSError, ConnectionError) as exc:
            if self.state not in FINAL:
                self.fail("data connection: %s" % (exc,))
        finally:
            writer.close()
            self._close_listener()

    def to_json(self):
        return self.report
