"""State shared by every server of one run: accounts, who is signed in, tickets, cookies, records."""

import itertools
import logging
import secrets

from connection import Record
from switchboard import Switchboard
from wire import encode_name

log = logging.getLogger("msnp8")

HIDDEN = ("FLN", "HDN")


class Hub:
    def __init__(self, store, options):
        self.store = store
        self.options = options
        self.ports = {}
        self.sessions = {}          # email -> signed-in notification session
        self.tickets = {}           # Passport ticket -> email
        self.sb_cookies = {}        # switchboard cookie -> (email, session or None, session id)
        self.switchboards = {}      # session id -> Switchboard, open or ended, in the order made
        self.records = []
        self.connections = set()    # open command-line connections, every role
        self.passport_requests = []
        self.gateway = None         # the HTTP gateway, once listening
        self._ids = itertools.count(1)
        self._sb_ids = itertools.count(11752013)

    # --- records and faults -----------------------------------------------------------------

    def new_record(self, role, peer):
        r = Record(next(self._ids), role, "%s:%s" % peer[:2])
        self.records.append(r)
        return r

    def take_fault(self, role, command):
        for key in ("%s:%s" % (role, command), command):
            entry = self.options.faults.get(key)
            if entry:
                mode, count, skip = entry
                if skip > 0:
                    entry[2] = skip - 1
                    return None
                if count <= 1:
                    del self.options.faults[key]
                else:
                    entry[1] = count - 1
                return mode
        return None

    def version(self, account):
        return 1 if self.options.meaningless_versions else account.version

    # --- tickets and cookies ----------------------------------------------------------------

    def issue_ticket(self, email):
        token = "".join(secrets.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!*$")
                        for _ in range(120))
        profile = "".join(secrets.choice("0123456789abcdef") for _ in range(40))
        ticket = token if self.options.bare_ticket else "t=%s&p=%s" % (token, profile)
        self.tickets[ticket] = email
        return ticket

    def new_cookie(self, email, switchboard=None, session_id=None):
        if self.options.sb_later_dialect:
            cookie = secrets.token_hex(32)
        else:
            cookie = "%d.%d" % (secrets.randbelow(10**10), secrets.randbelow(10**6))
        self.sb_cookies[cookie] = (email, switchboard, session_id)
        return cookie

    def new_switchboard(self):
        board = Switchboard(secrets.token_hex(16) if self.options.sb_later_dialect else str(next(self._sb_ids)))
        self.switchboards[board.id] = board
        return board

    def find_switchboard(self, selector):
        """By session id, 'last', or an account (the latest it took part in); None when there is none."""
        boards = list(self.switchboards.values())
        if selector != "last":
            boards = [b for b in boards
                      if b.id == selector or any(c.account == selector for c in b.participants)]
        return boards[-1] if boards else None

    # --- presence ---------------------------------------------------------------------------

    def visible(self, subject_email, viewer_email):
        """What viewer may see of subject: (status, name, client id) or None for offline."""
        s = self.sessions.get(subject_email)
        viewer = self.store.get(viewer_email)
        if s is None or s.status in (None,) + HIDDEN or viewer is None:
            return None
        if not viewer.in_list(subject_email, "FL") or not s.acc.allows(viewer_email):
            return None
        return (s.status, s.acc.name, s.client_id)

    def presence_line(self, view, email, trid=None):
        status, name, client_id = view
        head = "ILN %s %s" % (trid, status) if trid is not None else "NLN %s" % status
        line = "%s %s %s" % (head, email, encode_name(name))
        return line + (" " + client_id if client_id else "")

    def sync_pair(self, viewer_session, subject_email):
        """Tell viewer about subject if what it may see changed since it was last told."""
        view = self.visible(subject_email, viewer_session.email)
        old = viewer_session.seen.get(subject_email)
        if view == old:
            return
        if view is not None:
            viewer_session.push(self.presence_line(view, subject_email))
            viewer_session.seen[subject_email] = view
        else:
            del viewer_session.seen[subject_email]
            if viewer_session.acc.in_list(subject_email, "FL"):
                viewer_session.push("FLN %s" % subject_email)

    def announce(self, subject_email):
        """Subject's status, name or privacy changed: bring every watcher up to date."""
        for viewer in list(self.sessions.values()):
            if viewer.email != subject_email and viewer.presence_started and not viewer.closed:
                self.sync_pair(viewer, subject_email)

    def review(self, viewer_session):
        """Viewer's forward list changed: bring its own picture of others up to date."""
        if not viewer_session.presence_started:
            return
        names = set(viewer_session.seen) | {c.email for c in viewer_session.acc.forward_list()}
        for email in names:
            if email != viewer_session.email:
                self.sync_pair(viewer_session, email)

    def deliver(self, email, line):
        s = self.sessions.get(email)
        if s is not None and not s.closed:
            s.push(line)

    def signed_in(self, session):
        old = self.sessions.get(session.email)
        self.sessions[session.email] = session
        if old is not None and old is not session:
            old.push("OUT OTH")
            old.close()
            self.announce(session.email)

    def signed_out(self, session):
        if self.sessions.get(session.email) is session:
            del self.sessions[session.email]
            self.announce(session.email)
