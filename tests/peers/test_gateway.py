"""The test server's HTTP gateway, driven by raw HTTP over loopback."""

import http.client
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from server_case import ServerTest  # noqa: E402


class GatewayTest(ServerTest):
    def setUp(self):
        super().setUp()
        self.http = http.client.HTTPConnection("127.0.0.1", self.server.ports["gateway"], timeout=5)
        self.addCleanup(self.http.close)

    def post(self, query, body=b"", target="/gateway/gateway.dll?"):
        self.http.request("POST", target + query, body, {"Content-Type": "application/x-msn-messenger"})
        answer = self.http.getresponse()
        fields = dict(f.strip().partition("=")[::2] for f in (answer.getheader("X-MSN-Messenger") or "").split(";") if f)
        return answer.status, fields, answer.read()

    def open_dispatch(self):
        return self.post("Action=open&Server=NS&IP=127.0.0.1:%d" % self.server.ports["dispatch"], b"VER 0 MSNP8 CVR0\r\n")

    def test_a_session_carries_commands_both_ways_and_polls(self):
        status, fields, body = self.open_dispatch()
        self.assertEqual((status, body), (200, b"VER 0 MSNP8 CVR0\r\n"))
        self.assertEqual(fields["GW-IP"], "127.0.0.1")
        sid = fields["SessionID"]
        status, fields, body = self.post("SessionID=" + sid, b"CVR 1 0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS a@b\r\n")
        self.assertTrue(body.startswith(b"CVR 1 "), body)
        # The same URL in absolute form, as a proxy may pass it on.
        status, fields, body = self.post("Action=poll&SessionID=" + sid, target="http://127.0.0.1/gateway/gateway.dll?")
        self.assertEqual((status, body, "Session" in fields), (200, b"", False))
        # The dispatch server closes after its redirect: the answer says so, and the session is gone.
        status, fields, body = self.post("SessionID=" + sid, b"USR 2 TWN I alice@example.com\r\n")
        self.assertTrue(body.startswith(b"XFR 2 NS "), body)
        if fields.get("Session") != "close":
            status, fields, body = self.post("Action=poll&SessionID=" + sid)
        self.assertEqual(fields.get("Session"), "close")
        self.assertEqual(self.post("Action=poll&SessionID=" + sid)[0], 400)
        requests = self.server.control("GATEWAY")["requests"]
        self.assertEqual([r["action"] for r in requests[:3]], ["open", "data", "poll"])
        self.assertEqual(requests[0]["headers"]["content-type"], "application/x-msn-messenger")

    def test_only_the_servers_own_listeners_can_be_opened(self):
        for ip in ("127.0.0.1:%d" % self.server.ports["control"], "10.0.0.1:%d" % self.server.ports["ns"]):
            self.assertEqual(self.post("Action=open&Server=NS&IP=" + ip, b"VER 0 MSNP8 CVR0\r\n")[0], 400, ip)
        self.assertEqual(self.post("Action=open&Server=SB&IP=127.0.0.1:%d" % self.server.ports["ns"], b"x")[0], 400)

    def test_faults(self):
        sid = self.open_dispatch()[1]["SessionID"]
        self.server.control("SET", "gateway_fault", "session-close")
        self.assertEqual(self.post("Action=poll&SessionID=" + sid)[1].get("Session"), "close")
        self.assertEqual(self.post("Action=poll&SessionID=" + sid)[0], 400)
        sid = self.open_dispatch()[1]["SessionID"]
        self.server.control("SET", "gateway_fault", "400")
        self.assertEqual(self.post("Action=poll&SessionID=" + sid)[0], 400)
        sid = self.open_dispatch()[1]["SessionID"]
        self.server.control("SET", "gateway_fault", "close:1:1")
        self.assertEqual(self.post("Action=poll&SessionID=" + sid)[0], 200)  # skipped once
        with self.assertRaises(http.client.IncompleteRead):
            self.post("SessionID=" + sid, b"CVR 1 0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS a@b\r\n")
        self.assertEqual(self.server.control("OPTIONS")["gateway_fault"], "")


if __name__ == "__main__":
    unittest.main()
