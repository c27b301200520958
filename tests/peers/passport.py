"""Passport 1.4 nexus and login endpoints over HTTPS: one request per connection."""

import asyncio
import logging
import re
import socket
import urllib.parse

log = logging.getLogger("msnp8")

MAX_HEAD = 16 * 1024
FAILURE_TEXT = "Type%20your%20e-mail%20address%20and%20password%20correctly."
# How long the "-late" faults hold an answer back: longer than any client here waits.
LATE_SECONDS = 5
ENDPOINTS = {"/rdr/pprdr.asp": "nexus", "/login2.srf": "login"}


def parse_authorization(value):
    """Sign-in name, password and everything after the password of a Passport1.4 header.

    The sign-in name carries its first @ as %40; the password is raw up to the next comma.
    """
    m = re.search(r"sign-in=([^,]*)", value)
    sign_in = m.group(1).replace("%40", "@", 1) if m else None
    start = value.find(",pwd=")
    if start < 0:
        return sign_in, None, ""
    rest = value[start + 5:]
    return sign_in, rest.partition(",")[0], rest


def password_matches(raw_after_pwd, first_field, password):
    # A password holding a comma travels unescaped, so it cannot be cut out of the header;
    # accept it when the header starts with exactly that password and a field boundary.
    return first_field == password or raw_after_pwd == password or raw_after_pwd.startswith(password + ",")


class PassportServer:
    def __init__(self, hub):
        self.hub = hub
        # Bound and never listened on: the port refuses connections, and nobody else can take it
        # while the server runs.
        self._refusing = socket.socket()
        self._refusing.bind(("127.0.0.1", 0))

    async def handle(self, reader, writer):
        try:
            head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 10)
        except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, asyncio.TimeoutError,
                ConnectionError, OSError):
            writer.close()
            return
        text = head[:MAX_HEAD].decode("latin-1")
        try:
            status, headers = self.answer(text)
        except Exception:
            log.exception("passport request failed")
            status, headers = "500 Internal Server Error", []
        fault = self.hub.options.passport_fault
        endpoint = ENDPOINTS.get(self._path(text))
        if fault == "%s-close" % endpoint:
            writer.transport.abort()  # the connection ends at once, without TLS's goodbye
            return
        if fault == "%s-late" % endpoint:
            await asyncio.sleep(LATE_SECONDS)
        lines = ["HTTP/1.1 " + status] + ["%s: %s" % h for h in headers]
        lines += ["Content-Length: 0", "Connection: close", "", ""]
        writer.write("\r\n".join(lines).encode("latin-1"))
        try:
            await writer.drain()
        except (ConnectionError, OSError):
            pass
        writer.close()

    @staticmethod
    def _target(request_line):
        return request_line.partition(" ")[2].rsplit(" ", 1)[0]

    @staticmethod
    def _path(head):
        return PassportServer._target(head.split("\r\n", 1)[0]).partition("?")[0]

    def answer(self, head):
        request_line, *header_lines = head.split("\r\n")
        method = request_line.partition(" ")[0]
        target = self._target(request_line)
        headers = {}
        for line in header_lines:
            name, sep, value = line.partition(":")
            if sep:
                headers[name.strip().lower()] = value.strip()
        authorization = headers.get("authorization")
        self.hub.passport_requests.append({"method": method, "path": target, "authorization": authorization})
        path, _, query = target.partition("?")
        log.info("https %s %s", method, path)
        if path == "/rdr/pprdr.asp":
            return self.nexus()
        if path == "/login2.srf":
            return self.login(urllib.parse.parse_qs(query), authorization or "")
        return "404 Not Found", []

    def _base(self):
        return "localhost:%d" % self.hub.ports["https"]

    def nexus(self):
        opts = self.hub.options
        base = "localhost:%d" % self._refusing.getsockname()[1] if opts.passport_fault == "login-refused" else self._base()
        login = ("https://" if opts.dalogin_scheme else "") + base + "/login2.srf"
        value = (
            "DARealm=Passport.Net,DALogin=%s,DAReg=http://localhost/reg.srf,"
            "Properties=https://%s/properties.srf,Privacy=http://localhost/privacy.htm,"
            "GeneralRedir=http://localhost/redir.asp,Help=http://localhost/help.htm,ConfigVersion=11"
        ) % (login, self._base())
        if opts.passport_fault == "no-dalogin":
            value = value.replace("DALogin=", "DALoginX=")
        name = "Passporturls" if opts.header_lowercase else "PassportURLs"
        return "200 OK", [(name, value)]

    def login(self, query, authorization):
        redir = query.get("redir", ["0"])[0]
        step = int(redir) if redir.isdigit() else 0
        if step < self.hub.options.login_redirects:
            location = "https://%s/login2.srf?redir=%d" % (self._base(), step + 1)
            return "302 Found", [("Location", location)]
        sign_in, first_field, rest = parse_authorization(authorization)
        acc = self.hub.store.get(sign_in) if sign_in else None
        if (authorization.startswith("Passport1.4 ") and acc is not None and first_field is not None
                and password_matches(rest, first_field, acc.password)):
            ticket = self.hub.issue_ticket(acc.email)
            from_pp = {"no-from-pp": "", "open-quote": "from-PP='%s" % ticket}.get(
                self.hub.options.passport_fault, "from-PP='%s'," % ticket)
            return "200 OK", [(
                "Authentication-Info",
                "Passport1.4 da-status=success,tname=MSPAuth,tname=MSPProf,tname=MSPSec,"
                "%sru=http://messenger.msn.com" % from_pp,
            )]
        return "401 Unauthorized", [(
            "WWW-Authenticate",
            "Passport1.4 da-status=failed,srealm=Passport.NET,ts=-3,prompt,"
            "cburl=http://localhost/cb.gif,cbtxt=" + FAILURE_TEXT,
        )]
