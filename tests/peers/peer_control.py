"""The MSNFTP peer's control commands (the line protocol of control_channel.py). Every command
answers as soon as this side has done its part; none waits for the other side of a chat."""

from control_channel import CommandError
from peer_chat import DEFAULT_FORMAT, text_payload, typing_payload
from peer_notification import SignInError
from peer_link import ServerError
from wire import to_bytes


def on_off(word):
    if word.lower() not in ("on", "off", "1", "0"):
        raise ValueError("on or off, not " + word)
    return word.lower() in ("on", "1")


class PeerControl:
    def __init__(self, peer):
        self.peer = peer

    async def run(self, cmd, a):
        peer = self.peer
        try:
            if cmd in ("PING", "SHUTDOWN"):
                return None
            if cmd == "SIGNIN":
                return await peer.sign_in(a[0], a[1], a[2] if len(a) > 2 else "NLN")
            if cmd == "STATUS":
                await peer.ns.change_status(a[0])
                return None
            if cmd == "SIGNOUT":
                peer.ns.sign_out()
                return None
            if cmd == "CALL":
                return await peer.call(a[0])
            if cmd == "INVITE":
                return {"answer": await peer.chat(a[0]).call(a[1])}
            if cmd == "AUTOANSWER":
                peer.auto_answer = on_off(a[0])
                return None
            if cmd == "ANSWER":
                return await peer.answer(a[0])
            if cmd == "SAY":
                peer.chat(a[0]).send_payload(text_payload(a[1], a[2] if len(a) > 2 else DEFAULT_FORMAT))
                return None
            if cmd == "TYPING":
                peer.chat(a[0]).send_payload(typing_payload(peer.ns.email))
                return None
            if cmd == "SEND":
                peer.chat(a[0]).send_payload(to_bytes(a[1]), a[2] if len(a) > 2 else "U")
                return None
            if cmd == "LEAVE":
                peer.chat(a[0]).leave()
                return None
            if cmd == "CHATS":
                return [c.to_json() for c in peer.chats]
            if cmd == "CHAT":
                return peer.chat(a[0]).to_json()
            if cmd == "MAKEFILE":
                return peer.make_file(a[0], int(a[1]), a[2] if len(a) > 2 else "0")
            if cmd == "OFFER":
                return peer.offer(a[0], a[1], a[2] if len(a) > 2 else "listen", a[3:])
            if cmd == "ACCEPT":
                return await peer.accept(a[0], a[1:])
            if cmd == "CANCEL":
                peer.transfer(a[0]).cancel(a[1] if len(a) > 1 else "FTTIMEOUT")
                return None
            if cmd == "CONNECT":
                peer.transfer(a[0]).connect()
                return None
            if cmd == "AUTOACCEPT":
                peer.set_auto_accept(on_off(a[0]), a[1:])
                return None
            if cmd == "FORCECLIENT":
                peer.force_client = on_off(a[0])
                return None
            if cmd == "TRANSFERS":
                return [t.to_json() for t in peer.transfers]
            if cmd == "TRANSFER":
                return peer.transfer(a[0]).to_json()
            if cmd == "STATE":
                return peer.state()
        except (SignInError, ServerError, ConnectionError, OSError) as exc:
            raise CommandError(str(exc)) from exc
        raise CommandError("unknown command " + cmd)
