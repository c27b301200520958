"""The base of the tests that run the server as a child process: one test CA for the whole run."""

import atexit
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from certs import ensure_certificates  # noqa: E402
from harness import RawClient, ServerProcess, sign_in  # noqa: E402

_cert_dir = None


def cert_dir():
    """The certificates every server of this run shares, made once (they take a while)."""
    global _cert_dir
    if _cert_dir is None:
        _cert_dir = tempfile.mkdtemp(prefix="msnp8-test-certs-")
        atexit.register(shutil.rmtree, _cert_dir, True)
        ensure_certificates(_cert_dir)
    return _cert_dir


class ServerTest(unittest.TestCase):
    """A fresh server per test, so that list versions and presence start from the accounts file."""
    flags = ()

    def setUp(self):
        self.clients = []
        self.addCleanup(lambda: [c.close() for c in self.clients])
        self.start(*self.flags)

    def start(self, *flags, **kw):
        if hasattr(self, "server"):
            self.server.stop()
        self.server = ServerProcess(*flags, cert_dir=cert_dir(), **kw)
        self.addCleanup(self.server.stop)

    def raw(self, port):
        c = RawClient(port)
        self.clients.append(c)
        return c

    def signin(self, email, password, **kw):
        c, answer = sign_in(self.server, email, password, **kw)
        self.clients.append(c)
        return c, answer

    def online(self, email, password, status="NLN", client_id="0", **kw):
        """Signed in, list synced, status set."""
        c, answer = self.signin(email, password, **kw)
        self.assertTrue(answer.startswith("USR 3 OK "), answer)
        c.command("SYN 0")
        c.command(("CHG %s " + client_id).rstrip(), status)
        c.expect("CHG ")
        self.server.control("WAIT", email, status)
        return c
