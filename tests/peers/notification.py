"""Dispatch and notification server connections."""

import asyncio
import logging

import payloads
from accounts import ListError
from connection import LineConnection
from wire import STATUS_CODES, challenge_answer, decode_name, encode_name, is_number

log = logging.getLogger("msnp8")


def _group_arg(tokens, index):
    """Optional group id token: None when absent; ListError(201) when not a number."""
    if len(tokens) <= index or tokens[index] == "":
        return None
    if not is_number(tokens[index]):
        raise ListError(201)
    return int(tokens[index])


class NotificationSession(LineConnection):
    """One client connection to the dispatch server (role 'dispatch') or notification server ('ns')."""

    def __init__(self, hub, reader, writer, role):
        self.role = role
        super().__init__(hub, reader, writer)
        self.acc = None
        self.pending_email = None
        self.status = None
        self.client_id = None
        self.seen = {}
        self.presence_started = False
        self.challenge = None
        self.sent_not = False

    @property
    def email(self):
        return self.acc.email if self.acc else None

    @property
    def acts_as_ns(self):
        return self.role == "ns" or self.hub.options.dispatch_direct

    def handlers(self):
        return {
            "VER": self.on_ver, "CVR": self.on_cvr, "USR": self.on_usr, "SYN": self.on_syn,
            "CHG": self.on_chg, "REA": self.on_rea, "ADD": self.on_add, "REM": self.on_rem,
            "ADG": self.on_adg, "RMG": self.on_rmg, "REG": self.on_reg, "BLP": self.on_blp,
            "GTC": self.on_gtc, "XFR": self.on_xfr, "URL": self.on_url, "PNG": self.on_png,
            "QRY": self.on_qry, "OUT": self.on_out,
        }

    # --- sign-in ----------------------------------------------------------------------------

    def on_ver(self, tokens, _):
        trid = tokens[1] if len(tokens) > 1 else "0"
        if "MSNP8" not in tokens[2:]:
            self.reply("VER %s 0" % trid)
            self.close_after_reply()
        elif self.hub.options.ver_no_cvr0:
            self.reply("VER %s MSNP8" % trid)
        else:
            self.reply("VER %s MSNP8 CVR0" % trid)

    def on_cvr(self, tokens, _):
        self.reply("CVR %s %s" % (tokens[1], payloads.CVR_ANSWER))

    def on_usr(self, tokens, _):
        trid = tokens[1] if len(tokens) > 1 else "0"
        if len(tokens) < 5 or tokens[2] != "TWN" or tokens[3] not in ("I", "S"):
            self.reply("201 %s" % trid)
            return
        if self.acc is not None:
            self.reply("207 %s" % trid)
            return
        if tokens[3] == "I":
            if not self.acts_as_ns:
                ns = self.hub.options.ns_address or "%s:%d" % (self.hub.options.host, self.hub.ports["ns"])
                here = "%s:%d" % (self.hub.options.host, self.hub.ports["dispatch"])
                self.reply("XFR %s NS %s 0 %s" % (trid, ns, here))
                self.close_after_reply()
                return
            self.pending_email = tokens[4]
            self.reply("USR %s TWN S %s" % (trid, payloads.passport_challenge()))
            return
        self._check_ticket(trid, tokens[4])

    def _check_ticket(self, trid, ticket):
        email = self.pending_email
        acc = self.hub.store.get(email) if email else None
        if (acc is None or self.hub.options.reject_tickets or not self.acts_as_ns
                or self.hub.tickets.get(ticket) != email):
            self.reply("911 %s" % trid)
            self.close_after_reply()
            return
        self.acc = acc
        self.account = email
        self.hub.signed_in(self)
        self.reply("USR %s OK %s %s 1 0" % (trid, email, encode_name(acc.name)))
        mspauth = ticket.split("&")[0][2:] if ticket.startswith("t=") else ticket
        host, port = self.peer[:2]
        self.reply_msg(payloads.profile(acc, mspauth, host, port))
        if acc.initial_mail:
            self.reply_msg(payloads.initial_mail(acc.inbox_unread, acc.folders_unread))
        delay = self.hub.options.chl_after_signin
        if delay >= 0:
            asyncio.get_running_loop().call_later(delay, self.send_challenge)

    @staticmethod
    def _item(head, payload):
        """A command line with a byte-counted payload, and its text for the record."""
        head = "%s %d" % (head, len(payload))
        return head.encode() + b"\r\n" + payload, head + "\r\n" + payload.decode("utf-8", "replace")

    def reply_msg(self, payload):
        self.reply_bytes(*self._item("MSG Hotmail Hotmail", payload))

    def push_msg(self, payload):
        self.push_bytes(*self._item("MSG Hotmail Hotmail", payload))

    def push_not(self, xml):
        self.push_bytes(*self._item("NOT", xml))

    def on_unknown(self, tokens):
        trid = tokens[1] if len(tokens) > 1 and is_number(tokens[1]) else "0"
        self.reply("200 %s" % trid)

    def _signed_in_or_refuse(self, tokens):
        if self.acc is None:
            self.reply("302 %s" % (tokens[1] if len(tokens) > 1 else "0"))
            return False
        return True

    # --- list synchronisation and editing --------------------------------------------------

    def on_syn(self, tokens, _):
        if not self._signed_in_or_refuse(tokens):
            return
        trid = tokens[1]
        acc = self.acc
        version = self.hub.version(acc)
        if (len(tokens) > 2 and tokens[2] == str(version) and version != 0
                and not self.hub.options.meaningless_versions):
            self.reply("SYN %s %d" % (trid, version))
            return
        entries = list(acc.contacts.values())
        self.reply("SYN %s %d %d %d" % (trid, version, len(entries), len(acc.groups)))
        self.reply("GTC %s" % acc.gtc)
        self.reply("BLP %s" % acc.blp)
        for gid, name in sorted(acc.groups.items()):
            self.reply("LSG %d %s 0" % (gid, encode_name(name)))
        for c in entries:
            line = "LST %s %s %d" % (c.email, encode_name(c.name), c.lists)
            if c.has("FL"):
                line += " " + ",".join(str(g) for g in c.groups)
            self.reply(line)

    def _edit(self, tokens, action):
        """Run a list edit; a ListError becomes its numeric answer."""
        if not self._signed_in_or_refuse(tokens):
            return
        try:
            action()
        except ListError as err:
            self.reply("%d %s" % (err.code, tokens[1]))

    def on_add(self, tokens, _):
        def action():
            if len(tokens) < 5:
                raise ListError(201)
            code, email = tokens[2], tokens[3]
            name = decode_name(tokens[4])
            version, group, notices = self.hub.store.add(self.email, code, email, name, _group_arg(tokens, 5))
            c = self.acc.contact(email)
            line = "ADD %s %s %d %s %s" % (tokens[1], code, self._v(version), email, encode_name(c.name))
            self.reply(line + ("" if group is None else " %d" % group))
            self._after_edit(notices)
        self._edit(tokens, action)

    def on_rem(self, tokens, _):
        def action():
            if len(tokens) < 4:
                raise ListError(201)
            code, email = tokens[2], tokens[3]
            version, group, notices = self.hub.store.remove(self.email, code, email, _group_arg(tokens, 4))
            line = "REM %s %s %d %s" % (tokens[1], code, self._v(version), email)
            self.reply(line + ("" if group is None else " %d" % group))
            self._after_edit(notices)
        self._edit(tokens, action)

    def _v(self, version):
        return 1 if self.hub.options.meaningless_versions else version

    def _after_edit(self, notices):
        for email, command, version, rest in notices:
            self.hub.deliver(email, "%s 0 RL %d %s" % (command, self._v(version), rest))
        # Presence follows the lists; the answer above must reach the client first.
        asyncio.get_running_loop().call_soon(self._resync)

    def _resync(self):
        if not self.closed:
            self.hub.announce(self.email)
            self.hub.review(self)

    def on_adg(self, tokens, _):
        def action():
            if len(tokens) < 3:
                raise ListError(201)
            name = decode_name(tokens[2])
            version, gid = self.hub.store.add_group(self.email, name)
            self.reply("ADG %s %d %s %d 0" % (tokens[1], self._v(version), encode_name(name), gid))
        self._edit(tokens, action)

    def on_rmg(self, tokens, _):
        def action():
            gid = _group_arg(tokens, 2)
            if gid is None:
                raise ListError(201)
            version = self.hub.store.remove_group(self.email, gid)
            self.reply("RMG %s %d %d" % (tokens[1], self._v(version), gid))
        self._edit(tokens, action)

    def on_reg(self, tokens, _):
        def action():
            gid = _group_arg(tokens, 2)
            if gid is None or len(tokens) < 4:
                raise ListError(201)
            name = decode_name(tokens[3])
            version = self.hub.store.rename_group(self.email, gid, name)
            self.reply("REG %s %d %d %s 0" % (tokens[1], self._v(version), gid, encode_name(name)))
        self._edit(tokens, action)

    def on_blp(self, tokens, _):
        def action():
            setting = tokens[2] if len(tokens) > 2 else ""
            version = self.hub.store.set_privacy(self.email, setting)
            self.reply("BLP %s %d %s" % (tokens[1], self._v(version), setting))
            self._after_edit([])
        self._edit(tokens, action)

    def on_gtc(self, tokens, _):
        def action():
            setting = tokens[2] if len(tokens) > 2 else ""
            version = self.hub.store.set_gtc(self.email, setting)
            self.reply("GTC %s %d %s" % (tokens[1], self._v(version), setting))
        self._edit(tokens, action)

    # --- presence and names ----------------------------------------------------------------

    def on_chg(self, tokens, _):
        if not self._signed_in_or_refuse(tokens):
            return
        trid = tokens[1]
        status = tokens[2] if len(tokens) > 2 else ""
        if status not in STATUS_CODES:
            self.reply("201 %s" % trid)
            return
        client_id = tokens[3] if len(tokens) > 3 and tokens[3] != "" else None
        if client_id is None and self.hub.options.chg_needs_clientid:
            log.info("ns#%d CHG without client id ignored", self.record.id)
            return
        self.status = status
        self.client_id = client_id
        self.reply("CHG %s %s%s" % (trid, status, "" if client_id is None else " " + client_id))
        if not self.presence_started:
            self.presence_started = True
            for c in self.acc.forward_list():
                view = self.hub.visible(c.email, self.email)
                if view is not None:
                    self.seen[c.email] = view
                    self.reply(self.hub.presence_line(view, c.email, trid))
            if self.hub.options.send_not and not self.sent_not:
                self.sent_not = True
                self.reply_bytes(*self._item("NOT", payloads.notification_xml(self.email)))
        asyncio.get_running_loop().call_soon(self.hub.announce, self.email)

    def on_rea(self, tokens, _):
        def action():
            if len(tokens) < 4:
                raise ListError(201)
            email, name = tokens[2], decode_name(tokens[3])
            version = self.hub.store.rename(self.email, email, name)
            self.reply("REA %s %d %s %s" % (tokens[1], self._v(version), email, encode_name(name)))
            if email == self.email:
                asyncio.get_running_loop().call_soon(self.hub.announce, self.email)
        self._edit(tokens, action)

    # --- challenge and keep-alive ----------------------------------------------------------

    def send_challenge(self, challenge=None):
        """Send CHL 0 and remember the answer expected; returns the challenge or None."""
        if self.closed or self.acc is None or self.hub.options.no_chl:
            return None
        self.challenge = challenge or payloads.server_challenge()
        self.push("CHL 0 %s" % self.challenge)
        return self.challenge

    def on_qry(self, tokens, payload):
        trid = tokens[1] if len(tokens) > 1 else "0"
        opts = self.hub.options
        expected = challenge_answer(self.challenge, opts.product_key) if self.challenge else None
        product = tokens[2] if len(tokens) > 2 else ""
        if expected is not None and product == opts.product_id and payload == expected.encode():
            self.challenge = None
            self.reply("QRY %s" % trid)
        else:
            self.reply("540 %s" % trid)
            self.close_after_reply()

    def on_png(self, tokens, _):
        self.reply("QNG" if self.hub.options.qng_bare else "QNG %d" % self.hub.options.qng_seconds)

    # --- services --------------------------------------------------------------------------

    def on_xfr(self, tokens, _):
        if not self._signed_in_or_refuse(tokens):
            return
        trid = tokens[1]
        if len(tokens) < 3 or tokens[2] != "SB":
            self.reply("201 %s" % trid)
        elif self.status in (None, "HDN"):
            self.reply("913 %s" % trid)
        else:
            cookie = self.hub.new_cookie(self.email)
            address = "%s:%d" % (self.hub.options.host, self.hub.ports["sb"])
            self.reply("XFR %s SB %s CKI %s" % (trid, address, cookie))

    def on_url(self, tokens, _):
        if not self._signed_in_or_refuse(tokens):
            return
        answer = payloads.URL_ANSWERS.get(tokens[2] if len(tokens) > 2 else "")
        if answer is None:
            self.reply("201 %s" % tokens[1])
        else:
            path, address, kind = answer
            self.reply("URL %s %s %s %s" % (tokens[1], path, self.hub.options.url_address or address, kind))

    def on_out(self, tokens, _):
        self.close_after_reply()

    def shut_down(self, reason):
        self.push("OUT %s" % reason if reason else "OUT")
        self.close()

    def on_closed(self):
        if self.acc is not None:
            self.hub.signed_out(self)
