"""Drives the test server as a raw client over loopback sockets."""

import asyncio
import hashlib
import json
import os
import re
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from connection import LineConnection, Record  # noqa: E402
from passport_client import authorization, https_get, passport_ticket  # noqa: E402
from server_case import ServerTest, cert_dir  # noqa: E402


class SignInTest(ServerTest):
    def test_full_sign_in_and_list(self):
        c, answer = self.signin("alice@example.com", "secret")
        self.assertEqual(answer, "USR 3 OK alice@example.com Alice%20Example 1 0")
        head, profile = c.item()
        self.assertEqual(head, "MSG Hotmail Hotmail %d" % len(profile))
        text = profile.decode()
        self.assertIn("Content-Type: text/x-msmsgsprofile; charset=UTF-8\r\n", text)
        for key in ("LoginTime", "EmailEnabled", "MemberIdHigh", "MemberIdLow", "lang_preference",
                    "preferredEmail", "country", "PostalCode", "Gender", "Kid", "Age", "BDayPre",
                    "Birthday", "Wallet", "Flags", "sid", "kv", "MSPAuth", "ClientIP", "ClientPort"):
            self.assertIn("\r\n%s: " % key, text)
        head, mail = c.item()
        self.assertIn(b"text/x-msmsgsinitialemailnotification", mail)
        self.assertIn(b"Inbox-Unread: 3\r\n", mail)
        self.assertIn(b"Folders-Unread: 2\r\n", mail)

        c.command("SYN 0")
        self.assertEqual([c.line() for _ in range(7)], [
            "SYN 4 12 2 2", "GTC A", "BLP AL",
            "LSG 0 Other%20Contacts 0", "LSG 1 Friends 0",
            "LST bob@example.com Bob 11 1",
            "LST carol@example.com Carol%20100%25 4",
        ])
        c.command("SYN 12")
        self.assertEqual(c.line(), "SYN 5 12")

        auths = [r["authorization"] for r in self.server.control("PASSPORT") if r["path"] == "/login2.srf"]
        self.assertIn("sign-in=alice%40example.com,pwd=secret,lc=1033,id=507,", auths[-1])

    def test_dispatch_redirects_to_notification_server(self):
        d = self.raw(self.server.ports["dispatch"])
        d.send("VER 0 MSNP8 CVR0")
        self.assertEqual(d.line(), "VER 0 MSNP8 CVR0")
        d.command("CVR 0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS %s", "alice@example.com")
        self.assertTrue(d.line().startswith("CVR 1 "))
        d.command("USR TWN I %s", "alice@example.com")
        ns = "127.0.0.1:%d" % self.server.ports["ns"]
        self.assertEqual(d.line(), "XFR 2 NS %s 0 127.0.0.1:%d" % (ns, self.server.ports["dispatch"]))
        self.assertTrue(d.closed_by_server())

    def test_challenge_string_and_nexus(self):
        c = self.raw(self.server.ports["ns"])
        c.send("VER 0 MSNP8 CVR0")
        c.line()
        c.command("USR TWN I %s", "alice@example.com")
        tokens = c.line().split(" ")
        self.assertEqual(tokens[:4], ["USR", "1", "TWN", "S"])
        self.assertRegex(tokens[4], r"^lc=1033,id=507,tw=40,fs=1,ru=http%3A%2F%2Fmessenger%2Emsn%2Ecom,"
                                    r"ct=\d+,kpp=1,kv=5,ver=2\.1\.0173\.1,tpf=[0-9a-f]{32}$")
        status, headers = https_get(self.server.ports["https"], self.server.ports["ca"], "/rdr/pprdr.asp")
        self.assertEqual(status, 200)
        self.assertIn("DALogin=localhost:%d/login2.srf," % self.server.ports["https"],
                      headers["PassportURLs"][0])

    def test_wrong_password_and_wrong_ticket(self):
        https, ca = self.server.ports["https"], self.server.ports["ca"]
        status, headers = https_get(https, ca, "/login2.srf", authorization("alice@example.com", "nope", "lc=1033"))
        self.assertEqual(status, 401)
        self.assertIn("da-status=failed", headers["WWW-Authenticate"][0])
        self.assertTrue(headers["WWW-Authenticate"][0].endswith(
            "cbtxt=Type%20your%20e-mail%20address%20and%20password%20correctly."))
        # A ticket issued for bob does not sign alice in.
        bob_ticket = passport_ticket(https, ca, "bob@example.com", "hunter2", "lc=1033")
        c = self.raw(self.server.ports["ns"])
        c.send("VER 0 MSNP8 CVR0")
        c.line()
        c.command("USR TWN I %s", "alice@example.com")
        c.line()
        c.command("USR TWN S %s", bob_ticket)
        self.assertEqual(c.line(), "911 2")
        self.assertTrue(c.closed_by_server())

    def test_odd_sign_in_name_and_password(self):
        path = os.path.join(cert_dir(), "odd-accounts.json")
        with open(path, "w") as f:
            json.dump({"accounts": [{"email": "odd@name@example.com", "password": "p,w%d"}]}, f)
        self.start(accounts=path)
        https, ca = self.server.ports["https"], self.server.ports["ca"]
        for password, status in (("p,w%d", 200), ("p", 401), ("p,w%", 401)):
            with self.subTest(password=password):
                auth = authorization("odd@name@example.com", password, "lc=1033,id=507")
                self.assertIn("sign-in=odd%40name@example.com,", auth)
                self.assertEqual(https_get(https, ca, "/login2.srf", auth)[0], status)

    def test_signing_in_elsewhere_ends_the_older_connection(self):
        first = self.online("alice@example.com", "secret")
        self.signin("alice@example.com", "secret")
        first.expect("OUT OTH")
        self.assertTrue(first.closed_by_server())


class PresenceTest(ServerTest):
    def test_presence_between_two_accounts(self):
        alice = self.online("alice@example.com", "secret")
        bob = self.online("bob@example.com", "hunter2", "BSY")
        self.assertEqual(bob.expect("ILN "), "ILN 5 NLN alice@example.com Alice%20Example 0")
        self.assertEqual(alice.expect("NLN "), "NLN BSY bob@example.com Bob 0")

        alice.command("REA %s %s", "alice@example.com", "Alice%20100%25")
        self.assertEqual(alice.expect("REA "), "REA 6 13 alice@example.com Alice%20100%25")
        self.assertEqual(bob.expect("NLN "), "NLN NLN alice@example.com Alice%20100%25 0")
        alice.command("REA %s %s", "alice@example.com", "Alice%20Example")
        bob.expect("NLN ")

        alice.command("CHG HDN 0")
        self.assertEqual(alice.expect("CHG "), "CHG 8 HDN 0")
        self.assertEqual(bob.expect("FLN"), "FLN alice@example.com")
        bob.command("XFR SB")
        self.assertTrue(bob.expect("XFR ").startswith("XFR 6 SB 127.0.0.1:%d CKI " % self.server.ports["sb"]))
        alice.command("XFR SB")
        self.assertEqual(alice.expect("913"), "913 9")

        bob.close()
        self.assertEqual(alice.expect("FLN"), "FLN bob@example.com")

    def test_privacy_blocks_presence(self):
        alice = self.online("alice@example.com", "secret")
        bob = self.online("bob@example.com", "hunter2")
        bob.expect("ILN ")
        alice.command("REM AL %s", "bob@example.com")
        alice.expect("REM ")
        alice.command("ADD BL %s %s", "bob@example.com", "Bob")
        alice.expect("ADD ")
        self.assertEqual(bob.expect("FLN"), "FLN alice@example.com")
        alice.command("REM BL %s", "bob@example.com")
        alice.command("ADD AL %s %s", "bob@example.com", "Bob")
        self.assertEqual(bob.expect("NLN "), "NLN NLN alice@example.com Alice%20Example 0")


class ListEditTest(ServerTest):
    def test_edits_and_their_errors(self):
        alice = self.online("alice@example.com", "secret")
        cases = [
            ("ADD FL bob@example.com Bob", "215"),
            ("ADD AL carol@example.com Carol", "219"),
            ("ADD RL dave@example.com Dave", "201"),
            ("ADD FL not-an-address Dave", "201"),
            ("ADD FL dave@example.com Dave 9", "231"),
            ("REM FL nobody@example.com", "216"),
            ("REM FL bob@example.com 0", "225"),
            ("RMG 0", "230"),
            ("RMG 7", "224"),
            ("BLP XX", "201"),
        ]
        for command, code in cases:
            trid = alice.command(command)
            self.assertEqual(alice.line(), "%s %d" % (code, trid), command)

        trid = alice.command("ADG %s 0", "New%20Group")
        self.assertEqual(alice.line(), "ADG %d 13 New%%20Group 2 0" % trid)
        trid = alice.command("ADD FL %s %s 2", "dave@example.com", "Dave%20D")
        self.assertEqual(alice.line(), "ADD %d FL 14 dave@example.com Dave%%20D 2" % trid)
        trid = alice.command("ADD FL %s %s 0", "dave@example.com", "Dave%20D")
        self.assertEqual(alice.line(), "ADD %d FL 15 dave@example.com Dave%%20D 0" % trid)
        trid = alice.command("REM FL %s 2", "dave@example.com")
        self.assertEqual(alice.line(), "REM %d FL 16 dave@example.com 2" % trid)
        trid = alice.command("REG 2 %s 0", "Renamed")
        self.assertEqual(alice.line(), "REG %d 17 2 Renamed 0" % trid)
        trid = alice.command("BLP BL")
        self.assertEqual(alice.line(), "BLP %d 18 BL" % trid)
        lists = self.server.control("LISTS", "alice@example.com")
        dave = [c for c in lists["contacts"] if c["email"] == "dave@example.com"][0]
        self.assertEqual((dave["lists"], dave["groups"], lists["blp"]), (["FL"], [0], "BL"))

    def test_reverse_list_notices(self):
        alice = self.online("alice@example.com", "secret")
        bob = self.online("bob@example.com", "hunter2")
        bob.command("REM FL %s", "alice@example.com")
        self.assertEqual(bob.expect("REM "), "REM 6 FL 6 alice@example.com")
        self.assertEqual(alice.expect("REM "), "REM 0 RL 13 bob@example.com")
        bob.command("ADD FL %s %s", "alice@example.com", "Alice")
        self.assertEqual(bob.expect("ADD "), "ADD 7 FL 7 alice@example.com Alice 0")
        self.assertEqual(alice.expect("ADD "), "ADD 0 RL 14 bob@example.com Bob")
        # Alice is online and allows bob, so bob sees her at once.
        self.assertEqual(bob.expect("NLN "), "NLN NLN alice@example.com Alice%20Example 0")


class ServicesTest(ServerTest):
    def test_challenge_right_and_wrong(self):
        alice = self.online("alice@example.com", "secret")
        chl = self.server.control("CHL", "alice@example.com")
        self.assertEqual(alice.expect("CHL "), "CHL 0 " + chl["challenge"])
        digest = hashlib.md5((chl["challenge"] + "VT6PX?UQTM4WM%YR").encode()).hexdigest()
        trid = alice.command("QRY %s 32", "PROD0038W!61ZTF9")
        alice.sock.sendall(digest.encode())
        self.assertEqual(alice.line(), "QRY %d" % trid)

        self.server.control("CHL", "alice@example.com", "12345")
        alice.expect("CHL ")
        trid = alice.command("QRY %s 32", "PROD0038W!61ZTF9")
        alice.sock.sendall(b"0" * 32)
        self.assertEqual(alice.line(), "540 %d" % trid)
        self.assertTrue(alice.closed_by_server())

    def test_ping_url_and_mail(self):
        alice = self.online("alice@example.com", "secret")
        alice.send("PNG")
        self.assertEqual(alice.line(), "QNG 50")
        trid = alice.command("URL INBOX")
        self.assertEqual(alice.line(), "URL %d /cgi-bin/HoTMaiL "
                         "https://loginnet.passport.example/ppsecure/md5auth.srf?lc=1033 2" % trid)
        counts = self.server.control("MAIL", "alice@example.com", "NEW", "Carol C", "carol@example.com")
        self.assertEqual(counts["inbox_unread"], 4)
        head, payload = alice.item()
        self.assertEqual(head, "MSG Hotmail Hotmail %d" % len(payload))
        self.assertIn(b"text/x-msmsgsemailnotification", payload)
        for field in (b"From: Carol C\r\n", b"Dest-Folder: ACTIVE\r\n", b"From-Addr: carol@example.com\r\n",
                      b"Message-URL: ", b"Post-URL: ", b"Subject: ", b"id: "):
            self.assertIn(field, payload)
        self.server.control("MAIL", "alice@example.com", "ACTIVE", "ACTIVE", "trAsH", "2")
        head, payload = alice.item()
        self.assertIn(b"text/x-msmsgsactivemailnotification", payload)
        self.assertIn(b"Src-Folder: ACTIVE\r\nDest-Folder: trAsH\r\nMessage-Delta: 2\r\n", payload)

    def test_out_ssd_and_raw_bytes(self):
        alice = self.online("alice@example.com", "secret")
        start = time.monotonic()
        # The bytes go out as given: a percent sign stays, a byte that is not UTF-8 too.
        self.server.control("RAW", "alice@example.com", b"ILN 9 NLN x@y.z X\r\nJUNK 100%41\xff\r\n", "3,10", "50")
        self.assertEqual(alice.line(), "ILN 9 NLN x@y.z X")
        self.assertEqual(alice.line(), "JUNK 100%41\ufffd")
        self.assertGreaterEqual(time.monotonic() - start, 0.1)
        self.server.control("OUT", "alice@example.com")
        self.assertEqual(alice.line(), "OUT SSD")
        self.assertTrue(alice.closed_by_server())

    def test_reply_faults(self):
        for mode in ("garbage", "half", "close", "split"):
            with self.subTest(mode=mode):
                alice = self.online("alice@example.com", "secret")
                self.server.control("FAULT", "ns:PNG", mode)
                start = time.monotonic()
                alice.send("PNG")
                if mode == "split":
                    self.assertEqual(alice.line(), "QNG 50")
                    self.assertGreaterEqual(time.monotonic() - start, 0.15)
                elif mode == "garbage":
                    self.assertTrue(alice.line().startswith("\x00\ufffd"))
                    self.assertEqual(alice.line(), "QNG 50")
                else:
                    self.assertTrue(alice.closed_by_server())
                    self.assertEqual(alice.buf, b"QNG " if mode == "half" else b"")

    def test_a_fault_may_skip_answers_first(self):
        alice = self.online("alice@example.com", "secret")
        self.server.control("FAULT", "ns:PNG", "close:1:2")
        for _ in range(2):
            alice.send("PNG")
            self.assertEqual(alice.line(), "QNG 50")
        alice.send("PNG")
        self.assertTrue(alice.closed_by_server())


class RevivalSwitchTest(ServerTest):
    def test_dispatch_direct(self):
        self.start("--dispatch-direct")
        c = self.online("alice@example.com", "secret", ns_port=self.server.ports["dispatch"])
        c.send("PNG")
        self.assertEqual(c.expect("QNG"), "QNG 50")

    def test_ver_without_cvr0(self):
        self.start("--ver-no-cvr0")
        c = self.raw(self.server.ports["ns"])
        c.send("VER 0 MSNP8 CVR0")
        self.assertEqual(c.line(), "VER 0 MSNP8")

    def test_nexus_spellings(self):
        self.start("--dalogin-scheme", "--header-lowercase")
        status, headers = https_get(self.server.ports["https"], self.server.ports["ca"], "/rdr/pprdr.asp")
        self.assertNotIn("PassportURLs", headers)
        self.assertIn("DALogin=https://localhost:%d/login2.srf," % self.server.ports["https"],
                      headers["Passporturls"][0])
        self.online("alice@example.com", "secret")

    def test_bare_ticket(self):
        self.start("--bare-ticket")
        ticket = passport_ticket(self.server.ports["https"], self.server.ports["ca"],
                                 "alice@example.com", "secret", "lc=1033")
        self.assertRegex(ticket, r"^[A-Za-z0-9!*$]+$")
        c, answer = self.signin("alice@example.com", "secret")
        self.assertTrue(answer.startswith("USR 3 OK "))
        self.assertRegex(c.item()[1].decode(), r"\r\nMSPAuth: [A-Za-z0-9!*$]+\r\n")

    def test_chg_without_client_id_is_ignored(self):
        self.start("--chg-needs-clientid")
        c, _ = self.signin("alice@example.com", "secret")
        c.command("CHG NLN")
        c.send("PNG")
        self.assertEqual(c.expect("QNG"), "QNG 50")
        c.command("XFR SB")
        self.assertEqual(c.line(), "913 5")
        c.command("CHG NLN 268435492")
        self.assertEqual(c.line(), "CHG 6 NLN 268435492")

    def test_not_notice_after_sign_in(self):
        self.start("--send-not")
        c = self.online("alice@example.com", "secret")
        head, xml = c.expect("NOT ")
        self.assertEqual(head, "NOT %d" % len(xml))
        self.assertTrue(xml.startswith(b"<NOTIFICATION ") and xml.endswith(b"</NOTIFICATION>"))

    def test_bare_qng(self):
        self.start("--qng-bare")
        c = self.online("alice@example.com", "secret")
        c.send("PNG")
        self.assertEqual(c.line(), "QNG")

    def test_no_challenges(self):
        self.start("--no-chl", "--chl-after-signin", "0")
        c = self.online("alice@example.com", "secret")
        with self.assertRaisesRegex(RuntimeError, "challenges are off"):
            self.server.control("CHL", "alice@example.com")
        self.assertTrue(c.silent())

    def test_challenge_after_sign_in(self):
        self.start("--chl-after-signin", "0.1")
        c = self.online("alice@example.com", "secret")
        self.assertRegex(c.expect("CHL "), r"^CHL 0 [0-9]{20}$")

    def test_meaningless_versions(self):
        self.start("--meaningless-versions")
        c, _ = self.signin("alice@example.com", "secret")
        c.command("SYN 0")
        self.assertEqual(c.expect("SYN "), "SYN 4 1 2 2")
        c.command("ADG %s 0", "A")
        self.assertEqual(c.expect("ADG "), "ADG 5 1 A 2 0")
        c.command("ADG %s 0", "B")
        self.assertEqual(c.expect("ADG "), "ADG 6 1 B 3 0")

    def test_login_redirects(self):
        self.start("--login-redirects", "2")
        self.online("alice@example.com", "secret")
        logins = [r for r in self.server.control("PASSPORT") if r["path"].startswith("/login2.srf")]
        self.assertEqual([r["path"] for r in logins], ["/login2.srf", "/login2.srf?redir=1", "/login2.srf?redir=2"])
        self.assertEqual(len({r["authorization"] for r in logins}), 1)

    def test_passport_faults(self):
        self.start()
        https, ca = self.server.ports["https"], self.server.ports["ca"]
        auth = authorization("alice@example.com", "secret", "lc=1033")
        for fault, check in (("no-dalogin", lambda urls, info: "DALogin=" not in urls),
                             ("no-from-pp", lambda urls, info: "da-status=success" in info and "from-PP=" not in info),
                             ("open-quote", lambda urls, info: info.endswith("ru=http://messenger.msn.com")
                              and info.count("'") == 1)):
            with self.subTest(fault=fault):
                self.server.control("SET", "passport_fault", fault)
                urls = https_get(https, ca, "/rdr/pprdr.asp")[1]["PassportURLs"][0]
                info = https_get(https, ca, "/login2.srf", auth)[1]["Authentication-Info"][0]
                self.assertTrue(check(urls, info), (urls, info))
        self.server.control("SET", "passport_fault", "")
        self.assertIsNotNone(passport_ticket(https, ca, "alice@example.com", "secret", "lc=1033"))

    def test_passport_endpoints_closing_answering_late_or_refused(self):
        self.start()
        https, ca = self.server.ports["https"], self.server.ports["ca"]
        for endpoint, path in (("nexus", "/rdr/pprdr.asp"), ("login", "/login2.srf")):
            with self.subTest(endpoint=endpoint):
                self.server.control("SET", "passport_fault", endpoint + "-close")
                with self.assertRaises(ConnectionError):
                    https_get(https, ca, path)
                self.server.control("SET", "passport_fault", endpoint + "-late")
                with self.assertRaises(TimeoutError):
                    https_get(https, ca, path, timeout=0.5)
        self.server.control("SET", "passport_fault", "login-refused")
        urls = https_get(https, ca, "/rdr/pprdr.asp")[1]["PassportURLs"][0]
        port = int(re.search(r"DALogin=localhost:(\d+)/login2\.srf,", urls).group(1))
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", port), timeout=2).close()
        self.server.control("SET", "passport_fault", "")
        self.assertIsNotNone(passport_ticket(https, ca, "alice@example.com", "secret", "lc=1033"))

    def test_redirect_address_override(self):
        self.start("--ns-address", "127.0.0.1")
        d = self.raw(self.server.ports["dispatch"])
        d.command("USR TWN I %s", "alice@example.com")
        self.assertEqual(d.line(), "XFR 1 NS 127.0.0.1 0 127.0.0.1:%d" % self.server.ports["dispatch"])

    def test_server_rejects_ticket(self):
        self.start("--reject-tickets")
        c, answer = self.signin("alice@example.com", "secret")
        self.assertEqual(answer, "911 3")
        self.assertTrue(c.closed_by_server())


class StartTest(unittest.TestCase):
    def test_a_port_in_use_is_named_in_one_line(self):
        here = os.path.dirname(os.path.abspath(__file__))
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            run = subprocess.run([sys.executable, os.path.join(here, "msnp8_server.py"), "--accounts",
                                  os.path.join(here, "accounts.example.json"), "--port", str(port)],
                                 capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout, "")
        self.assertEqual(run.stderr, "msnp8_server.py: port %d (dispatch) is in use: pick another with --port, "
                                     "or --port 0 for any free port\n" % port)


class DroppedConnectionTest(unittest.TestCase):
    """A connection whose peer has gone, before its end is read, is written to no more (many
    accounts signing out at once each announce themselves to the others' dying connections)."""

    def test_nothing_is_written_once_the_transport_is_closing(self):
        class Writer:
            def __init__(self):
                self.closing = False
                self.written = []

            def get_extra_info(self, name):
                return None

            def write(self, data):
                self.written.append(data)

            def is_closing(self):
                return self.closing

        class Hub:
            def new_record(self, role, peer):
                return Record(1, role, "%s:%s" % peer[:2])

            def take_fault(self, role, command):
                return None

        writer = Writer()
        conn = LineConnection(Hub(), None, writer)
        conn.push("NLN BSY bob@example.com Bob")
        writer.closing = True
        conn.push("FLN bob@example.com")
        conn.reply("QNG 50")
        asyncio.run(conn.flush("PNG"))
        self.assertEqual(writer.written, [b"NLN BSY bob@example.com Bob\r\n"])


if __name__ == "__main__":
    unittest.main()
