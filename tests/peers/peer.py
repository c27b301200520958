"""The MSNFTP peer's state: its account on the server, its chats, the rings it got, its transfers
and the folder of its files."""

import asyncio
import hashlib
import logging
import os
import random
import re

from msnftp import parse_plan
from peer_chat import Chat
from peer_notification import NotificationClient
from transfer import FILE_TRANSFER_GUID, Transfer

log = logging.getLogger("msnftp-peer")

CHUNK = 1 << 20


def safe_file_name(name):
    """A name from the other side as a bare file name of ASCII letters, digits, '.', '_' and '-'."""
    return re.sub(r"[^A-Za-z0-9._-]", "_", name).lstrip(".") or "file"


def split_options(words, allowed):
    """Words 'name=value' whose name is allowed, as a dict, and the transfer plan of the others."""
    extras, plan_words = {}, []
    for word in words:
        name, _, value = word.partition("=")
        if name in allowed:
            extras[name] = value
        else:
            plan_words.append(word)
    return extras, parse_plan(plan_words)


def numbered(items, number, what):
    """The item numbered from 1 in items; ValueError for a number that names none."""
    if not 0 < int(number) <= len(items):
        raise ValueError("no %s %s" % (what, number))
    return items[int(number) - 1]


class Peer:
    def __init__(self, dispatch, nexus_port, ca_file, folder):
        self.dispatch = dispatch
        self.nexus_port = nexus_port
        self.ca_file = ca_file
        self.folder = folder
        self.ns = NotificationClient(self._on_ring, self._on_signed_out)
        self.chats = []
        self.rings = []
        self.transfers = []
        self.auto_answer = True
        self.auto_accept = None      # (options, plan) while incoming offers are accepted at once
        self.force_client = False    # this side never listens: offers that need it are cancelled
        self._tasks = set()
        for sub in ("files", "received"):
            os.makedirs(os.path.join(folder, sub), exist_ok=True)

    def _spawn(self, coroutine):
        task = asyncio.get_running_loop().create_task(coroutine)
        self._tasks.add(task)
        task.add_done_callback(self._tasks.discard)

    # --- the account ----------------------------------------------------------------------------

    async def sign_in(self, email, password, status="NLN"):
        await self.ns.sign_in(self.dispatch, self.nexus_port, self.ca_file, email, password, status)
        return {"email": email, "name": self.ns.name, "status": self.ns.status}

    def _on_signed_out(self, reason):
        log.info("signed out (%s)", reason)

    # --- chats ----------------------------------------------------------------------------------

    def chat(self, number):
        return numbered(self.chats, number, "chat")

    def _new_chat(self):
        chat = Chat(len(self.chats) + 1, self.ns.email, self._on_invitation)
        self.chats.append(chat)
        return chat

    async def call(self, email):
        """A new chat of our own with email invited; the CAL answer."""
        address, cookie = await self.ns.switchboard()
        chat = self._new_chat()
        await chat.open(address, cookie)
        return {"chat": chat.number, "answer": await chat.call(email)}

    def _on_ring(self, tokens):
        ring = {"ring": len(self.rings) + 1, "session": tokens[1], "address": tokens[2] if len(tokens) > 2 else "",
                "cookie": tokens[4] if len(tokens) > 4 else "", "from": tokens[5] if len(tokens) > 5 else "",
                "tokens": tokens, "chat": None}
        self.rings.append(ring)
        if self.auto_answer:
            self._spawn(self.answer(ring["ring"]))

    async def answer(self, number):
        ring = numbered(self.rings, number, "ring")
        if ring["chat"] is not None:
            raise ValueError("ring %s was answered" % number)
        chat = self._new_chat()
        ring["chat"] = chat.number
        await chat.answer(ring["address"], ring["cookie"], ring["session"])
        return {"chat": chat.number}

    # --- transfers ------------------------------------------------------------------------------

    def transfer(self, number):
        return numbered(self.transfers, number, "transfer")

    def _new_transfer(self, chat, sender, plan, port):
        t = Transfer(len(self.transfers) + 1, chat, self.ns.email, sender, plan, int(port or 0))
        self.transfers.append(t)
        return t

    def offer(self, chat_number, path, mode, words):
        options, plan = split_options(words, ("name", "size", "port"))
        if mode not in ("listen", "connect"):
            raise ValueError("listen or connect, not " + mode)
        path = os.path.join(self.folder, "files", path) if not os.path.isabs(path) else path
        if not os.path.isfile(path):
            raise ValueError("no file " + path)
        t = self._new_transfer(self.chat(chat_number), True, plan, options.get("port"))
        t.offer(path, mode == "listen", options.get("name"), options.get("size"))
        return {"transfer": t.report["transfer"], "cookie": t.cookie}

    async def accept(self, number, words):
        options, plan = split_options(words, ("port",))
        t = self.transfer(number)
        if "port" in options:
            t.listen_port = int(options["port"])
        await t.accept(plan)
        return t.to_json()

    def _on_invitation(self, chat, fields):
        cookie = fields.get("invitation-cookie")
        known = [t for t in self.transfers if t.chat is chat and t.cookie == cookie]
        if known:
            self._spawn(known[0].on_invitation(fields))
        elif fields.get("invitation-command") == "INVITE" and fields.get("application-guid") == FILE_TRANSFER_GUID:
            options, plan = self.auto_accept or ({}, parse_plan([]))
            t = self._new_transfer(chat, False, plan, options.get("port"))
            t.report["invitations"].append({"received": fields})
            name = "%d-%s" % (t.report["transfer"], safe_file_name(fields.get("application-file", "")))
            t.invited(fields, os.path.join(self.folder, "received", name), self.force_client)
            if self.auto_accept is not None and t.state == "invited":
                self._spawn(t.accept())

    def set_auto_accept(self, on, words):
        self.auto_accept = split_options(words, ("port",)) if on else None

    # --- files ----------------------------------------------------------------------------------

    def make_file(self, name, size, seed):
        """A file of size pseudo-random bytes (the same for the same seed) in the files folder."""
        path = os.path.join(self.folder, "files", safe_file_name(name))
        source = random.Random(seed)
        digest = hashlib.sha256()
        with open(path, "wb") as out:
            for start in range(0, size, CHUNK):
                data = source.randbytes(min(CHUNK, size - start))
                digest.update(data)
                out.write(data)
        return {"path": path, "size": size, "sha256": digest.hexdigest()}

    def state(self):
        return {"email": self.ns.email, "status": self.ns.status, "contacts": self.ns.contacts, "rings": self.rings, "chats": [c.to_json() for c in self.chats],
                "transfers": [t.to_json() for t in self.transfers]}
