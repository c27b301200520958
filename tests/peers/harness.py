"""Test-side helpers: run the server as a process, talk to its control port, act as a raw client."""

import json
import os
import select
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

from passport_client import passport_ticket

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "msnp8_server.py")
PEER = os.path.join(HERE, "msnftp_peer.py")
EXAMPLE_ACCOUNTS = os.path.join(HERE, "accounts.example.json")
TIMEOUT = 5.0


class ControlledProcess:
    """A child process that prints one JSON line once it is ready (with its control port under
    "control") and then takes commands on that port. It exits when its stdin pipe closes, so it
    cannot outlive a killed test run."""

    def __init__(self, cmd):
        # A file, not a pipe: nobody reads the child's stderr while it runs.
        self._stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._stderr)
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        line = self.proc.stdout.readline() if ready else b""
        if not line:
            self.proc.kill()
            self.proc.wait()
            self._stderr.seek(0)
            raise RuntimeError("%s did not start: %s" % (os.path.basename(cmd[1]),
                                                         self._stderr.read().decode(errors="replace")))
        self.ports = json.loads(line)
        # Longer than the longest WAIT, so a WAIT timeout arrives as ERR rather than a socket timeout.
        self._control = socket.create_connection(("127.0.0.1", self.ports["control"]), 3 * TIMEOUT)
        self._control_in = self._control.makefile("rb")

    def control(self, *words):
        """Run one control command (words are str or bytes); returns its JSON result or raises
        RuntimeError with the ERR text."""
        line = " ".join(urllib.parse.quote(w if isinstance(w, bytes) else str(w), safe="@,.:!*$") for w in words)
        self._control.sendall(line.encode() + b"\n")
        answer = self._control_in.readline().decode().rstrip("\n")
        if answer.startswith("OK "):
            return json.loads(answer[3:])
        raise RuntimeError(answer)

    def stop(self):
        try:
            self.control("SHUTDOWN")
        except (OSError, RuntimeError):
            pass
        self._control.close()
        try:
            self.proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()
        self._stderr.close()


class ServerProcess(ControlledProcess):
    """The server as a child process; ports come from its first stdout line."""

    def __init__(self, *flags, accounts=EXAMPLE_ACCOUNTS, cert_dir=None, log=None):
        cmd = [sys.executable, SERVER, "--accounts", accounts, "--port", "0", "--stop-on-stdin-eof"]
        if cert_dir:
            cmd += ["--cert-dir", cert_dir]
        cmd += ["--log", log] if log else ["--quiet"]
        super().__init__(cmd + list(flags))


class PeerProcess(ControlledProcess):
    """The MSNFTP peer as a child process, a client of server."""

    def __init__(self, server, log=None, address="127.0.0.1", reach=()):
        """address: where the server is and the peer listens; reach: more addresses that its
        transfers may connect to (both for a test network of its own)."""
        cmd = [sys.executable, PEER, "--dispatch", "%s:%d" % (address, server.ports["dispatch"]),
               "--nexus-port", str(server.ports["https"]), "--ca", server.ports["ca"], "--stop-on-stdin-eof",
               "--address", address] + [word for other in reach for word in ("--reach", other)]
        super().__init__(cmd + (["--log", log] if log else ["--quiet"]))

    def wait_for(self, predicate, *words, timeout=3 * TIMEOUT):
        """Repeats a control command until predicate(result) holds; returns that result."""
        deadline = time.monotonic() + timeout
        while True:
            result = self.control(*words)
            if predicate(result):
                return result
            if time.monotonic() > deadline:
                raise TimeoutError("%s: still %r" % (" ".join(map(str, words)), result))
            time.sleep(0.02)


class RawClient:
    """A bare MSNP8 client over a socket: whole lines in, whole lines and MSG/NOT items out."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), TIMEOUT)
        self.buf = b""
        self.trid = 0

    def close(self):
        self.sock.close()

    def send(self, line):
        self.sock.sendall(line.encode("utf-8") + b"\r\n")

    def command(self, fmt, *args):
        """Send a command with the next transaction id put first after its name; returns the id."""
        self.trid += 1
        name, _, rest = fmt.partition(" ")
        self.send(("%s %d %s" % (name, self.trid, rest % args)).rstrip())
        return self.trid

    def _fill(self, deadline):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise TimeoutError("nothing more from the server; buffer %r" % self.buf[:200])
        self.sock.settimeout(remaining)
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError("server closed; buffer %r" % self.buf[:200])
        self.buf += chunk

    def item(self, timeout=TIMEOUT):
        """Next line (str) or (line, payload bytes) for MSG and NOT items."""
        deadline = time.monotonic() + timeout
        while b"\r\n" not in self.buf:
            self._fill(deadline)
        line, _, _ = self.buf.partition(b"\r\n")
        tokens = line.split(b" ")
        index = {b"MSG": 3, b"NOT": 1}.get(tokens[0])
        if index is None or len(tokens) <= index or not tokens[index].isdigit():
            self.buf = self.buf[len(line) + 2:]
            return line.decode("utf-8", "replace")
        end = len(line) + 2 + int(tokens[index])
        while len(self.buf) < end:
            self._fill(deadline)
        payload, self.buf = self.buf[len(line) + 2:end], self.buf[end:]
        return line.decode("utf-8"), payload

    def line(self, timeout=TIMEOUT):
        got = self.item(timeout)
        if isinstance(got, tuple):
            raise AssertionError("expected a line, got %r" % (got,))
        return got

    def expect(self, prefix, timeout=TIMEOUT):
        """Skip lines until one starts with prefix; returns it."""
        deadline = time.monotonic() + timeout
        while True:
            got = self.item(max(0.01, deadline - time.monotonic()))
            text = got[0] if isinstance(got, tuple) else got
            if text.startswith(prefix):
                return got

    def silent(self, timeout=0.3):
        """True when nothing arrives within timeout."""
        try:
            self.item(timeout)
            return False
        except TimeoutError:
            return True

    def closed_by_server(self, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        try:
            while True:
                self._fill(deadline)
        except EOFError:
            return True
        except TimeoutError:
            return False


def sign_in(server, email, password, ns_port=None, via_dispatch=True):
    """Full sign-in as a raw client; returns (client, lines and items received after USR OK)."""
    if via_dispatch and ns_port is None:
        d = RawClient(server.ports["dispatch"])
        d.send("VER 0 MSNP8 CVR0")
        d.line()
        d.command("CVR 0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS %s", email)
        d.line()
        d.command("USR TWN I %s", email)
        xfr = d.line()
        d.close()
        ns_port = int(xfr.split(" ")[3].split(":")[1])
    c = RawClient(ns_port or server.ports["dispatch"])
    c.send("VER 0 MSNP8 CVR0")
    c.line()
    c.command("CVR 0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS %s", email)
    c.line()
    c.command("USR TWN I %s", email)
    challenge = c.line().split(" ")[4]
    ticket = passport_ticket(server.ports["https"], server.ports["ca"], email, password, challenge)
    c.command("USR TWN S %s", ticket)
    return c, c.line()
