"""The switchboard of the test server, driven by raw clients over loopback."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from server_case import ServerTest  # noqa: E402

TEXT = b"MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n"


def sent(payload):
    """A relayed payload as the control port reports it, back to bytes."""
    return payload.encode("utf-8", "surrogateescape")


class SwitchboardTest(ServerTest):
    def setUp(self):
        super().setUp()
        self.alice = self.online("alice@example.com", "secret", client_id="268435492")
        self.bob = self.online("bob@example.com", "hunter2")

    def open_switchboard(self, ns, email):
        """XFR SB and USR on the switchboard it names; returns (connection, the USR answer)."""
        ns.command("XFR SB")
        xfr = ns.expect("XFR ").split(" ")
        sb = self.raw(int(xfr[3].split(":")[1]))
        sb.send("USR 0 %s %s" % (email, xfr[5]))
        return sb, sb.line()

    def call_bob(self):
        """Alice opens a switchboard and calls bob, who answers; returns (alice's, bob's, RNG tokens)
        with both in the chat and every line of the joining read."""
        sb_a, _ = self.open_switchboard(self.alice, "alice@example.com")
        sb_a.command("CAL %s", "bob@example.com")
        ring = self.bob.expect("RNG ").split(" ")
        sb_b = self.raw(self.server.ports["sb"])
        sb_b.send("ANS 0 bob@example.com %s %s" % (ring[4], ring[1]))
        sb_b.expect("ANS 0 OK")
        sb_a.expect("JOI ")
        return sb_a, sb_b, ring

    @staticmethod
    def msg(sb, ack, payload):
        sb.trid += 1
        sb.sock.sendall(b"MSG %d %s %d\r\n" % (sb.trid, ack.encode(), len(payload)) + payload)
        return sb.trid


class ChatTest(SwitchboardTest):
    def test_chat_relays_bytes_exactly_and_records_them(self):
        sb_a, answer = self.open_switchboard(self.alice, "alice@example.com")
        self.assertEqual(answer, "USR 0 OK alice@example.com Alice%20Example")
        trid = sb_a.command("CAL %s", "bob@example.com")
        session_id = sb_a.line().split(" ")[3]
        ring = self.bob.expect("RNG ").split(" ")
        self.assertEqual(ring[:4], ["RNG", session_id, "127.0.0.1:%d" % self.server.ports["sb"], "CKI"])
        self.assertEqual(ring[5:], ["alice@example.com", "Alice%20Example"])
        sb_b = self.raw(self.server.ports["sb"])
        sb_b.send("ANS 0 bob@example.com %s %s" % (ring[4], session_id))
        self.assertEqual(sb_b.line(), "IRO 0 1 1 alice@example.com Alice%20Example")
        self.assertEqual(sb_b.line(), "ANS 0 OK")
        self.assertEqual(sb_a.line(), "JOI bob@example.com Bob")
        self.assertEqual(trid, 1)

        hello = TEXT + "こんにちは".encode() + b"\xff\r\n"
        trid = self.msg(sb_a, "A", hello)
        self.assertEqual(sb_a.line(), "ACK %d" % trid)
        self.assertEqual(sb_b.item(), ("MSG alice@example.com Alice%%20Example %d" % len(hello), hello))
        reply = TEXT + b"hi"
        self.msg(sb_b, "U", reply)
        self.assertEqual(sb_a.item(), ("MSG bob@example.com Bob %d" % len(reply), reply))

        board = self.server.control("SB", "last")
        self.assertEqual((board["id"], board["open"], board["members"]),
                         (session_id, True, ["alice@example.com", "bob@example.com"]))
        self.assertEqual([(m["from"], m["to"], sent(m["payload"])) for m in board["relayed"]],
                         [("alice@example.com", ["bob@example.com"], hello),
                          ("bob@example.com", ["alice@example.com"], reply)])
        bob_got = [p["received"] for p in board["participants"] if p["account"] == "bob@example.com"][0]
        self.assertEqual(bob_got[:2], ["IRO 0 1 1 alice@example.com Alice%20Example", "ANS 0 OK"])
        self.assertEqual(sent(bob_got[2]), b"MSG alice@example.com Alice%%20Example %d\r\n" % len(hello) + hello)
        self.assertEqual(self.server.control("SB", "bob@example.com")["id"], session_id)

        sb_b.send("OUT")
        self.assertEqual(sb_a.line(), "BYE bob@example.com")
        trid = self.msg(sb_a, "A", TEXT + b"anyone?")
        self.assertEqual(sb_a.line(), "NAK %d" % trid)
        sb_a.close()
        self.server.control("WAIT", "alice@example.com", "NLN")
        boards = self.server.control("SB")
        self.assertEqual([(b["id"], b["open"], b["members"], len(b["relayed"])) for b in boards],
                         [(session_id, False, [], 3)])

    def test_peer_to_peer_data_of_later_clients_is_relayed_byte_for_byte(self):
        sb_a, sb_b, _ = self.call_bob()
        binary = bytearray((i * 7) & 0xFF for i in range(1200))
        binary[600:615] = b"\r\n\r\nMSG x y 3\r\n"
        frame = (b"MIME-Version: 1.0\r\nContent-Type: application/x-msnmsgrp2p\r\nP2P-Dest: bob@example.com\r\n\r\n"
                 + bytes(binary))
        trid = self.msg(sb_a, "D", frame)
        self.assertEqual(sb_a.line(), "ACK %d" % trid)
        self.assertEqual(sb_b.item(), ("MSG alice@example.com Alice%%20Example %d" % len(frame), frame))
        self.msg(sb_a, "U", TEXT + b"next")
        self.assertEqual(sb_b.item()[1], TEXT + b"next")
        self.assertEqual(sent(self.server.control("SB", "last")["relayed"][0]["payload"]), frame)
        sb_b.send("OUT")
        sb_a.expect("BYE ")
        trid = self.msg(sb_a, "D", frame)
        self.assertEqual(sb_a.line(), "NAK %d" % trid)

    def test_logins_need_their_own_cookie_once(self):
        sb_a, _ = self.open_switchboard(self.alice, "alice@example.com")
        sb_a.command("CAL %s", "bob@example.com")
        ring = self.bob.expect("RNG ").split(" ")
        self.bob.command("XFR SB")
        bob_cookie = self.bob.expect("XFR ").split(" ")[5]
        cases = [
            ("USR 0 bob@example.com 123.456", "a cookie nobody issued"),
            ("USR 0 alice@example.com " + bob_cookie, "bob's cookie for alice"),
            ("USR 0 bob@example.com " + ring[4], "a RNG cookie in USR"),
            ("ANS 0 bob@example.com %s 999" % ring[4], "another session id"),
            ("ANS 0 bob@example.com %s %s" % (ring[4], ring[1]), "a cookie already tried"),
            ("USR 0 bob@example.com " + bob_cookie, "a cookie already tried"),
        ]
        for line, why in cases:
            with self.subTest(why, line=line):
                sb = self.raw(self.server.ports["sb"])
                sb.send(line)
                self.assertEqual(sb.line(), "911 0")
                self.assertTrue(sb.closed_by_server())

    def test_calls_to_contacts_not_there(self):
        sb_a, sb_b, _ = self.call_bob()
        for email, code in (("carol@example.com", "217"), ("nobody@example.com", "217"),
                            ("bob@example.com", "215")):
            with self.subTest(email=email):
                trid = sb_a.command("CAL %s", email)
                self.assertEqual(sb_a.line(), "%s %d" % (code, trid))
        self.bob.command("CHG HDN 0")
        self.bob.expect("CHG ")
        sb_b.send("OUT")
        sb_a.expect("BYE ")
        trid = sb_a.command("CAL %s", "bob@example.com")
        self.assertEqual(sb_a.line(), "217 %d" % trid)


class ServerEndsSwitchboardTest(SwitchboardTest):
    def test_closed_on_command_without_a_word(self):
        sb_a, sb_b, ring = self.call_bob()
        self.server.control("SBCLOSE", ring[1])
        for sb in (sb_a, sb_b):
            self.assertTrue(sb.closed_by_server())
            self.assertEqual(sb.buf, b"")
        self.assertFalse(self.server.control("SB", ring[1])["open"])
        with self.assertRaisesRegex(RuntimeError, "no switchboard 42"):
            self.server.control("SBCLOSE", "42")

    def test_closed_after_idle_time(self):
        self.server.control("SET", "sb_idle_seconds", "0.5")
        sb_a, sb_b, _ = self.call_bob()
        self.assertTrue(sb_a.closed_by_server() and sb_b.closed_by_server())
        self.assertFalse(self.server.control("SB", "last")["open"])

    def test_sender_of_an_oversized_payload_is_cut_off(self):
        self.server.control("SET", "sb_max_payload", "1664")
        sb_a, sb_b, _ = self.call_bob()
        longest = TEXT + b"x" * (1664 - len(TEXT))
        self.msg(sb_a, "U", longest)
        self.assertEqual(sb_b.item()[1], longest)
        self.msg(sb_a, "U", longest + b"y")
        self.assertTrue(sb_a.closed_by_server())
        self.assertEqual(sb_b.line(), "BYE alice@example.com")
        self.assertEqual(self.server.control("SB", "last")["relayed"], [
            {"from": "alice@example.com", "to": ["bob@example.com"], "payload": longest.decode()}])


class LaterDialectTest(SwitchboardTest):
    flags = ("--sb-later-dialect",)

    def test_extra_tokens_and_hex_cookies(self):
        sb_a, answer = self.open_switchboard(self.alice, "alice@example.com")
        self.assertEqual(answer, "USR 0 OK alice@example.com Alice%20Example")
        self.assertRegex(self.server.control("LINES", "alice@example.com")[0]["sent"][-1],
                         r"^XFR \d+ SB 127\.0\.0\.1:\d+ CKI [0-9a-f]{64}$")
        sb_a.command("CAL %s", "bob@example.com")
        ring = self.bob.expect("RNG ").split(" ")
        self.assertRegex(ring[1], "^[0-9a-f]{32}$")
        self.assertRegex(ring[4], "^[0-9a-f]{64}$")
        self.assertEqual(ring[5:], ["alice@example.com", "Alice%20Example", "U", "messenger.msn.com", "1"])
        sb_b = self.raw(self.server.ports["sb"])
        sb_b.send("ANS 0 bob@example.com %s %s" % (ring[4], ring[1]))
        self.assertEqual(sb_b.line(), "IRO 0 1 1 alice@example.com Alice%20Example 268435492")
        self.assertEqual(sb_b.line(), "ANS 0 OK")
        self.assertEqual(sb_a.expect("JOI "), "JOI bob@example.com Bob 0")


if __name__ == "__main__":
    unittest.main()
