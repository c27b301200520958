"""The MSNFTP peer against itself: two peers signed in to one server, chatting and sending files."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import PeerProcess  # noqa: E402
from server_case import ServerTest  # noqa: E402

FINAL = ("completed", "failed", "cancelled", "peer-cancelled")
GUID = "{5D3E02AB-6190-11d3-BBBB-00C04F795683}"


class PeerTest(ServerTest):
    """alice and bob as two peers, in one chat that alice opened."""

    def setUp(self):
        super().setUp()
        self.alice = self.peer("alice@example.com", "secret")
        self.bob = self.peer("bob@example.com", "hunter2")
        self.assertEqual(self.alice.control("CALL", "bob@example.com"), {"chat": 1, "answer": "RINGING"})
        self.bob.wait_for(lambda c: c and c[0]["state"] == "ready", "CHATS")
        self.alice.wait_for(lambda c: "bob@example.com" in c["members"], "CHAT", "1")

    def peer(self, email, password):
        p = PeerProcess(self.server)
        self.addCleanup(p.stop)
        self.assertEqual(p.control("SIGNIN", email, password)["status"], "NLN")
        return p

    @staticmethod
    def ended(peer, number):
        return peer.wait_for(lambda t: t["state"] in FINAL, "TRANSFER", number)

    def send(self, sender, receiver, size, mode, sender_options=(), receiver_options=()):
        """One file from sender to receiver (whose offers are taken at once): both records at the end
        and the file's own record."""
        name = "f%d-%s.bin" % (size, mode)
        made = sender.control("MAKEFILE", name, size, "seed-" + name)
        receiver.control("AUTOACCEPT", "on", *receiver_options)
        number = sender.control("OFFER", "1", name, mode, *sender_options)["transfer"]
        incoming = receiver.wait_for(lambda ts: any(t["cookie"] == sent_cookie(sender, number) for t in ts),
                                     "TRANSFERS")
        theirs = [t for t in incoming if t["cookie"] == sent_cookie(sender, number)][0]["transfer"]
        return self.ended(sender, number), self.ended(receiver, theirs), made


def sent_cookie(peer, number):
    return peer.control("TRANSFER", number)["cookie"]


class TransferTest(PeerTest):
    def test_files_arrive_whole_both_ways_whoever_listens(self):
        cases = [(size, mode, forward) for size in (5000, 0, 3 * 1024 * 1024 + 17)
                 for mode in ("listen", "connect") for forward in (True, False)]
        for size, mode, forward in cases:
            with self.subTest(size=size, sender_mode=mode, from_alice=forward):
                sender, receiver = (self.alice, self.bob) if forward else (self.bob, self.alice)
                out, came, made = self.send(sender, receiver, size, mode)
                self.assertEqual((out["state"], came["state"]), ("completed", "completed"), (out, came))
                self.assertEqual((out["bytes"], came["bytes"], came["size"]), (size, size, size))
                self.assertEqual((out["sha256"], came["sha256"]), (made["sha256"], made["sha256"]))
                with open(came["path"], "rb") as f:
                    self.assertEqual(len(f.read()), size)
                self.assertEqual((out["listener"], came["listener"]), (mode == "listen", mode == "connect"))
                commands = came["commands"]
                self.assertEqual(commands[:2] + commands[3:],
                                 [">VER MSNFTP", "<VER MSNFTP", "<FIL %d" % size, ">TFR", ">BYE 16777989"])
                self.assertRegex(commands[2], r"^>USR (alice|bob)@example\.com \d+$")
                self.assertEqual(out["commands"], [("<" if c[0] == ">" else ">") + c[1:] for c in commands])

    def test_invitation_messages_of_each_role(self):
        def sent(record):
            return [i["sent"] for i in record["invitations"] if "sent" in i]

        for mode in ("listen", "connect"):
            with self.subTest(mode=mode):
                out, came, _ = self.send(self.alice, self.bob, 10, mode)
                cookie = out["cookie"]
                invite, *own_accept = sent(out)
                self.assertEqual(invite, {
                    "Application-Name": "File Transfer", "Application-GUID": GUID,
                    "Invitation-Command": "INVITE", "Invitation-Cookie": cookie, "Application-File": "f10-%s.bin" % mode,
                    "Application-FileSize": "10", "Connectivity": "U" if mode == "listen" else "N"})
                accept = {"Invitation-Command": "ACCEPT", "Invitation-Cookie": cookie, "Launch-Application": "FALSE",
                          "Request-Data": "IP-Address:"}
                listener_accept = own_accept[0] if mode == "listen" else sent(came)[0]
                self.assertEqual(listener_accept, {**accept, "IP-Address": "127.0.0.1",
                                                   "Port": listener_accept["Port"],
                                                   "AuthCookie": listener_accept["AuthCookie"],
                                                   "Sender-Connect": "FALSE" if mode == "listen" else "TRUE"})
                self.assertRegex(listener_accept["Port"] + " " + listener_accept["AuthCookie"], r"^\d+ \d+$")
                if mode == "listen":
                    self.assertEqual(sent(came), [{**accept, "Sender-Connect": "FALSE"}])
                else:
                    self.assertEqual(own_accept, [])

    def test_refused_and_cancelled_offers(self):
        self.alice.control("MAKEFILE", "a.txt", 10)
        self.bob.control("FORCECLIENT", "on")
        number = self.alice.control("OFFER", "1", "a.txt", "connect")["transfer"]
        self.assertEqual(self.ended(self.alice, number)["state"], "peer-cancelled")
        self.assertEqual(self.ended(self.bob, 1)["invitations"][-1]["sent"]["Cancel-Code"], "FTTIMEOUT")

        number = self.alice.control("OFFER", "1", "a.txt", "listen")["transfer"]
        theirs = self.bob.wait_for(lambda ts: len(ts) == 2, "TRANSFERS")[1]
        self.assertEqual(theirs["state"], "invited")
        self.bob.control("CANCEL", theirs["transfer"], "REJECT")
        self.assertEqual(self.ended(self.alice, number)["state"], "peer-cancelled")
        with self.assertRaisesRegex(RuntimeError, "not invited"):
            self.bob.control("ACCEPT", theirs["transfer"])

    def offer_to_hand_made_answers(self, mode):
        """bob offers a file to alice, who answers by hand: (bob's transfer, a function that sends
        alice's invitation message with these lines)."""
        self.bob.control("MAKEFILE", "b.txt", 10)
        number = self.bob.control("OFFER", "1", "b.txt", mode)["transfer"]
        cookie = self.alice.wait_for(lambda ts: ts, "TRANSFERS")[0]["cookie"]

        def answer(*lines):
            self.alice.control("SEND", "1", "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsinvite; "
                               "charset=UTF-8\r\n\r\n%s\r\nInvitation-Cookie: %s\r\n\r\n" % (
                                   "\r\n".join(lines), cookie))
        return number, answer

    def test_the_peer_connects_to_loopback_only(self):
        number, answer = self.offer_to_hand_made_answers("connect")
        answer("Invitation-Command: ACCEPT", "IP-Address: 192.0.2.1", "Port: 6891", "AuthCookie: 5",
               "Sender-Connect: TRUE")
        out = self.ended(self.bob, number)
        self.assertEqual(out["state"], "failed")
        self.assertIn("192.0.2.1:6891", out["error"])

    def test_a_cancel_ends_the_wait_for_the_connection(self):
        number, answer = self.offer_to_hand_made_answers("listen")
        answer("Invitation-Command: ACCEPT", "Sender-Connect: FALSE")
        self.bob.wait_for(lambda t: t["state"] == "listening", "TRANSFER", number)
        answer("Invitation-Command: CANCEL", "Cancel-Code: FTTIMEOUT")
        self.assertEqual(self.ended(self.bob, number)["state"], "peer-cancelled")


class FaultTest(PeerTest):
    def test_faults_of_either_side(self):
        # (side with the options, options, sender's end, receiver's end, text of the one that failed first)
        cases = [
            ("receiver", "disconnect=after-ver", "failed", "failed", "disconnected after-ver"),
            ("receiver", "disconnect=after-usr", "failed", "failed", "disconnected after-usr"),
            ("receiver", "disconnect=after-fil", "failed", "failed", "disconnected after-fil"),
            ("receiver", "disconnect=mid-data", "failed", "failed", "disconnected mid-data"),
            ("sender", "disconnect=after-ver", "failed", "failed", "disconnected after-ver"),
            ("sender", "disconnect=after-usr", "failed", "failed", "disconnected after-usr"),
            ("sender", "disconnect=after-fil", "failed", "failed", "disconnected after-fil"),
            ("sender", "disconnect=mid-data", "failed", "failed", "disconnected mid-data"),
            ("receiver", "wrong-cookie", "failed", "failed", "USR without the auth cookie"),
            ("receiver", "ccl=2045", "failed", "failed", "CCL sent"),
            ("receiver", "bye=2164261694", "failed", "completed", "ended with BYE 2164261694"),
            ("receiver", "ver=MSNP8", "failed", "failed", "receiver's VER names no MSNFTP"),
            ("sender", "ver=msnftp2", "failed", "failed", "sender's VER names no MSNFTP"),
            ("receiver", "split-commands", "completed", "completed", None),
            ("sender", "split-commands", "completed", "completed", None),
            ("receiver", "join-commands", "completed", "completed", None),
            ("sender", "join-commands", "completed", "completed", None),
            ("sender", "split-headers=3", "completed", "completed", None),
        ]
        for side, option, sender_end, receiver_end, why in cases:
            with self.subTest(side=side, option=option):
                options = {"sender_options": (option,)} if side == "sender" else {"receiver_options": (option,)}
                out, came, made = self.send(self.alice, self.bob, 5000, "listen", **options)
                self.assertEqual((out["state"], came["state"]), (sender_end, receiver_end), (out, came))
                if why:
                    self.assertIn(why, (out["error"] or "") + (came["error"] or ""))
                else:
                    self.assertEqual(came["sha256"], made["sha256"])

    def test_announced_sizes_can_lie(self):
        self.alice.control("MAKEFILE", "a.bin", 5000)
        self.bob.control("AUTOACCEPT", "on")
        number = self.alice.control("OFFER", "1", "a.bin", "listen", "size=4294967296", "fil-size=2045",
                                    "name=../../x.bin")["transfer"]
        out = self.ended(self.alice, number)
        came = self.ended(self.bob, 1)
        self.assertEqual(came["name"], "../../x.bin")
        self.assertEqual(os.path.basename(came["path"]), "1-_.._x.bin")
        self.assertEqual(out["invitations"][0]["sent"]["Application-FileSize"], "4294967296")
        self.assertEqual((came["size"], came["bytes"], came["state"]), (2045, 2045, "completed"))


class ChatTest(PeerTest):
    def test_text_typing_and_raw_messages(self):
        self.alice.control("TYPING", "1")
        self.alice.control("SAY", "1", "こんにちは\r\nsecond line", "FN=MS%20Gothic; EF=B; CO=ff; CS=80; PF=22")
        self.alice.control("SEND", "1", b"MIME-Version: 1.0\r\nContent-Type: text/x-other\r\n\r\n\xff")
        messages = self.bob.wait_for(lambda c: len(c["messages"]) == 3, "CHAT", "1")["messages"]
        self.assertEqual([(m["from"], m["kind"]) for m in messages],
                         [("alice@example.com", "typing"), ("alice@example.com", "text"),
                          ("alice@example.com", "text")])
        self.assertEqual(messages[0]["payload"], "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgscontrol\r\n"
                                                 "TypingUser: alice@example.com\r\n\r\n\r\n")
        self.assertEqual((messages[1]["text"], messages[1]["format"], messages[1]["name"]),
                         ("こんにちは\r\nsecond line", "FN=MS%20Gothic; EF=B; CO=ff; CS=80; PF=22", "Alice Example"))
        self.assertEqual(messages[2]["payload"].encode("utf-8", "surrogateescape")[-1:], b"\xff")

        self.bob.control("LEAVE", "1")
        self.alice.wait_for(lambda c: not c["members"], "CHAT", "1")
        self.assertEqual(self.alice.control("INVITE", "1", "carol@example.com"), {"answer": "217"})

    def test_rings_answered_by_hand(self):
        self.bob.control("AUTOANSWER", "off")
        self.assertEqual(self.alice.control("CALL", "bob@example.com")["answer"], "RINGING")
        ring = self.bob.wait_for(lambda s: len(s["rings"]) == 2, "STATE")["rings"][1]
        self.assertEqual((ring["from"], ring["chat"]), ("alice@example.com", None))
        self.assertEqual(self.bob.control("ANSWER", "2"), {"chat": 2})
        self.assertEqual(self.bob.control("CHAT", "2")["members"], {"alice@example.com": "Alice Example"})


class LaterDialectTest(PeerTest):
    flags = ("--sb-later-dialect",)

    def test_chat_and_file_with_hex_cookies_and_extra_tokens(self):
        self.assertRegex(self.bob.control("STATE")["rings"][0]["session"], "^[0-9a-f]{32}$")
        self.alice.control("SAY", "1", "hi")
        self.assertEqual(self.bob.wait_for(lambda c: c["messages"], "CHAT", "1")["messages"][0]["text"], "hi")
        out, came, made = self.send(self.alice, self.bob, 5000, "connect")
        self.assertEqual((out["state"], came["sha256"]), ("completed", made["sha256"]))


if __name__ == "__main__":
    unittest.main()
