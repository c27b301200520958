"""Control port for tests (the line protocol of control_channel.py)."""

import asyncio
import logging

import payloads
from control_channel import CommandError, serve_control
from options import parse_fault
from wire import challenge_answer, to_bytes

log = logging.getLogger("msnp8")


class ControlServer:
    def __init__(self, hub, stop):
        self.hub = hub
        self.stop = stop

    async def handle(self, reader, writer):
        await serve_control(reader, writer, self.run, self.stop)

    def _session(self, target):
        s = self.hub.sessions.get(target)
        if s is None:
            raise CommandError("not signed in: " + target)
        return s

    def _connection(self, target):
        """A signed-in account's notification session, or any open connection by its number."""
        if target.isdigit():
            for conn in self.hub.connections:
                if conn.record.id == int(target) and not conn.closed:
                    return conn
            raise CommandError("no open connection %s" % target)
        return self._session(target)

    async def run(self, cmd, a):
        hub = self.hub
        if cmd == "PING":
            return None
        if cmd == "PORTS":
            return hub.ports
        if cmd == "STATE":
            return {
                "online": {e: s.status or "FLN" for e, s in hub.sessions.items()},
                "connections": [{k: v for k, v in r.to_json().items() if k not in ("received", "sent")}
                                for r in hub.records],
                "switchboards": {sid: list(b.members) for sid, b in hub.switchboards.items() if b.open},
            }
        if cmd == "LISTS":
            acc = hub.store.get(a[0])
            if acc is None:
                raise CommandError("no account " + a[0])
            return acc.to_json()
        if cmd == "LINES":
            records = hub.records
            if a:
                records = [r for r in records if str(r.id) == a[0] or r.account == a[0]]
            return [r.to_json() for r in records]
        if cmd == "PASSPORT":
            return hub.passport_requests
        if cmd == "GATEWAY":
            return hub.gateway.to_json()
        if cmd == "CHL":
            s = self._session(a[0])
            challenge = s.send_challenge(a[1] if len(a) > 1 else None)
            if challenge is None:
                raise CommandError("challenges are off")
            return {"challenge": challenge, "answer": challenge_answer(challenge, hub.options.product_key)}
        if cmd == "MAIL":
            return self._mail(self._session(a[0]), a[1].upper(), a[2:])
        if cmd == "NOT":
            s = self._session(a[0])
            xml = a[1].encode("utf-8") if len(a) > 1 else payloads.notification_xml(s.email)
            s.push_not(xml)
            return None
        if cmd == "OUT":
            self._session(a[0]).shut_down(a[1] if len(a) > 1 else "SSD")
            return None
        if cmd == "DROP":
            self._connection(a[0]).close()
            return None
        if cmd == "RAW":
            conn = self._connection(a[0])
            data = to_bytes(a[1])
            cuts = [int(c) for c in a[2].split(",")] if len(a) > 2 and a[2] else []
            delay = int(a[3]) / 1000.0 if len(a) > 3 else 0.1
            await conn.send_pieces(data, cuts, delay)
            conn.record.sent.append(data.decode("utf-8", "surrogateescape"))
            return None
        if cmd == "SB":
            if not a:
                return [b.to_json() for b in hub.switchboards.values()]
            return self._switchboard(a[0]).to_json()
        if cmd == "SBCLOSE":
            self._switchboard(a[0]).close()
            return None
        if cmd == "SET":
            return {a[0]: hub.options.set(a[0], a[1])}
        if cmd == "FAULT":
            key, value = parse_fault("%s=%s" % (a[0], a[1]))
            hub.options.faults[key] = value
            return None
        if cmd == "OPTIONS":
            return hub.options.as_dict()
        if cmd == "WAIT":
            return await self._wait(a[0], a[1].upper(), float(a[2]) if len(a) > 2 else 5.0)
        if cmd == "SHUTDOWN":
            return None
        raise CommandError("unknown command " + cmd)

    def _switchboard(self, selector):
        board = self.hub.find_switchboard(selector)
        if board is None:
            raise CommandError("no switchboard " + selector)
        return board

    def _mail(self, s, kind, a):
        acc = s.acc
        if kind == "NEW":
            folder = a[2] if len(a) > 2 else "ACTIVE"
            if folder == "ACTIVE":
                acc.inbox_unread += 1
            else:
                acc.folders_unread += 1
            s.push_msg(payloads.new_mail(
                a[0] if a else "Bob", a[1] if len(a) > 1 else "bob@example.com",
                a[3] if len(a) > 3 else "Hello", folder, a[4] if len(a) > 4 else "2"))
        elif kind == "ACTIVE":
            src, dest, delta = a[0], a[1], int(a[2])
            if src == "ACTIVE":
                acc.inbox_unread = max(0, acc.inbox_unread - delta)
            else:
                acc.folders_unread = max(0, acc.folders_unread - delta)
            s.push_msg(payloads.active_mail(src, dest, delta))
        elif kind == "INITIAL":
            if a:
                acc.inbox_unread = int(a[0])
            if len(a) > 1:
                acc.folders_unread = int(a[1])
            s.push_msg(payloads.initial_mail(acc.inbox_unread, acc.folders_unread))
        else:
            raise CommandError("mail kind NEW, ACTIVE or INITIAL")
        return {"inbox_unread": acc.inbox_unread, "folders_unread": acc.folders_unread}

    async def _wait(self, email, want, timeout):
        """Wait until email is OFFLINE, SIGNEDIN, or shows a given status code."""
        loop = asyncio.get_running_loop()
        deadline = loop.time() + timeout
        while True:
            s = self.hub.sessions.get(email)
            status = (s.status or "FLN") if s else None
            if ((want == "OFFLINE" and s is None) or (want == "SIGNEDIN" and s is not None)
                    or (s is not None and status == want)):
                return {"status": status or "OFFLINE"}
            if loop.time() >= deadline:
                raise CommandError("timeout waiting for %s %s (now %s)" % (email, want, status or "OFFLINE"))
            await asyncio.sleep(0.02)
