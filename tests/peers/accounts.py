"""Accounts and their stored contact lists, with the list edits a notification server allows.

Pure data: nothing here touches a socket. Edits raise ListError with the code the
server answers; notices for other accounts come back as (account, command, list version, rest of line).
"""

import json
from dataclasses import dataclass, field

from wire import encode_name, is_email

LIST_BITS = {"FL": 1, "AL": 2, "BL": 4, "RL": 8}
OPPOSITE = {"AL": "BL", "BL": "AL"}
FORWARD_LIST_LIMIT = 150
GROUP_LIMIT = 30
GROUP_NAME_LIMIT = 61
DISPLAY_NAME_LIMIT = 387
DEFAULT_GROUP_NAME = "Other Contacts"


class ListError(Exception):
    def __init__(self, code):
        super().__init__(code)
        self.code = code


@dataclass
class Contact:
    email: str
    name: str
    lists: int = 0
    groups: list = field(default_factory=list)

    def has(self, code):
        return bool(self.lists & LIST_BITS[code])

    def list_codes(self):
        return [code for code, bit in LIST_BITS.items() if self.lists & bit]


@dataclass
class Account:
    email: str
    password: str
    name: str
    version: int = 0
    blp: str = "AL"
    gtc: str = "A"
    groups: dict = field(default_factory=dict)
    contacts: dict = field(default_factory=dict)
    inbox_unread: int = 0
    folders_unread: int = 0
    initial_mail: bool = True
    profile: dict = field(default_factory=dict)

    def bump(self):
        self.version += 1
        return self.version

    def contact(self, email):
        return self.contacts.get(email)

    def in_list(self, email, code):
        c = self.contacts.get(email)
        return bool(c and c.has(code))

    def forward_list(self):
        return [c for c in self.contacts.values() if c.has("FL")]

    def allows(self, viewer):
        """May viewer see this account's presence and invite it?"""
        c = self.contacts.get(viewer)
        if c and c.has("BL"):
            return False
        if c and c.has("AL"):
            return True
        return self.blp == "AL"

    def to_json(self):
        return {
            "email": self.email,
            "name": self.name,
            "version": self.version,
            "blp": self.blp,
            "gtc": self.gtc,
            "groups": {str(k): v for k, v in sorted(self.groups.items())},
            "contacts": [
                {"email": c.email, "name": c.name, "lists": c.list_codes(), "groups": list(c.groups)}
                for c in self.contacts.values()
            ],
            "inbox_unread": self.inbox_unread,
            "folders_unread": self.folders_unread,
        }


def _check_display_name(name):
    if name is None or name == "" or len(encode_name(name).encode("utf-8")) > DISPLAY_NAME_LIMIT:
        raise ListError(209)


def _check_group_name(name):
    if name is None or name == "":
        raise ListError(201)
    if len(encode_name(name).encode("utf-8")) > GROUP_NAME_LIMIT:
        raise ListError(229)


class AccountStore:
    def __init__(self, accounts):
        self.accounts = {a.email: a for a in accounts}
        self._derive_reverse_lists()

    @classmethod
    def load(cls, path):
        with open(path, encoding="utf-8") as f:
            return cls.from_json(json.load(f))

    @classmethod
    def from_json(cls, data):
        accounts = []
        for entry in data["accounts"]:
            mail = entry.get("mail", {})
            account = Account(
                email=entry["email"],
                password=entry["password"],
                name=entry.get("name", entry["email"]),
                version=int(entry.get("list_version", 0)),
                blp=entry.get("blp", "AL"),
                gtc=entry.get("gtc", "A"),
                groups={int(g["id"]): g["name"] for g in entry.get("groups", [])},
                inbox_unread=int(mail.get("inbox_unread", 0)),
                folders_unread=int(mail.get("folders_unread", 0)),
                initial_mail=bool(mail.get("initial", True)),
                profile=dict(entry.get("profile", {})),
            )
            account.groups.setdefault(0, DEFAULT_GROUP_NAME)
            for c in entry.get("contacts", []):
                bits = 0
                for code in c.get("lists", ["FL", "AL"]):
                    bits |= LIST_BITS[code]
                groups = [int(g) for g in c.get("groups", [])] if bits & 1 else []
                if bits & 1 and not groups:
                    groups = [0]
                account.contacts[c["email"]] = Contact(c["email"], c.get("name", c["email"]), bits, groups)
            accounts.append(account)
        return cls(accounts)

    def _derive_reverse_lists(self):
        # Whoever has an account on their forward list is on that account's reverse list.
        for owner in self.accounts.values():
            for c in owner.forward_list():
                target = self.accounts.get(c.email)
                if target and not target.in_list(owner.email, "RL"):
                    entry = target.contacts.setdefault(owner.email, Contact(owner.email, owner.name))
                    entry.lists |= LIST_BITS["RL"]

    def get(self, email):
        return self.accounts.get(email)

    # --- list edits -----------------------------------------------------------------------

    def add(self, owner_email, code, email, name, group):
        """ADD; returns (version, group id or None, notices)."""
        owner = self.accounts[owner_email]
        if code not in ("FL", "AL", "BL") or not is_email(email):
            raise ListError(201)
        if group is not None and code != "FL":
            raise ListError(201)
        if name is None:
            raise ListError(209)
        c = owner.contacts.get(email)
        if code == "FL":
            if group is not None and group not in owner.groups:
                raise ListError(231)
            if c and c.has("FL"):
                if group is None or group in c.groups:
                    raise ListError(215)
                c.groups.append(group)
                return owner.bump(), group, []
            if len(owner.forward_list()) >= FORWARD_LIST_LIMIT:
                raise ListError(210)
        else:
            if c and c.has(code):
                raise ListError(215)
            if c and c.has(OPPOSITE[code]):
                raise ListError(219)
        if c is None:
            c = owner.contacts[email] = Contact(email, name)
        c.lists |= LIST_BITS[code]
        notices = []
        if code == "FL":
            # A forward-list member always sits in a group; the answer names it.
            group = 0 if group is None else group
            c.name = name
            c.groups = [group]
            notices = self._reverse_added(owner, email)
        return owner.bump(), group, notices

    def _reverse_added(self, owner, email):
        target = self.accounts.get(email)
        if target is None or target.in_list(owner.email, "RL"):
            return []
        entry = target.contacts.setdefault(owner.email, Contact(owner.email, owner.name))
        entry.lists |= LIST_BITS["RL"]
        return [(target.email, "ADD", target.bump(), "%s %s" % (owner.email, encode_name(owner.name)))]

    def remove(self, owner_email, code, email, group):
        """REM; returns (version, group id or None, notices)."""
        owner = self.accounts[owner_email]
        if code not in ("FL", "AL", "BL"):
            raise ListError(201)
        if group is not None and code != "FL":
            raise ListError(201)
        c = owner.contacts.get(email)
        if c is None or not c.has(code):
            raise ListError(216)
        if group is not None:
            if group not in owner.groups:
                raise ListError(231)
            if group not in c.groups:
                raise ListError(225)
            c.groups.remove(group)
            if c.groups:
                return owner.bump(), group, []
        c.lists &= ~LIST_BITS[code]
        notices = []
        if code == "FL":
            c.groups = []
            notices = self._reverse_removed(owner, email)
        if c.lists == 0:
            del owner.contacts[email]
        return owner.bump(), group, notices

    def _reverse_removed(self, owner, email):
        target = self.accounts.get(email)
        if target is None or not target.in_list(owner.email, "RL"):
            return []
        entry = target.contacts[owner.email]
        entry.lists &= ~LIST_BITS["RL"]
        if entry.lists == 0:
            del target.contacts[owner.email]
        return [(target.email, "REM", target.bump(), owner.email)]

    def add_group(self, owner_email, name):
        owner = self.accounts[owner_email]
        _check_group_name(name)
        if name in owner.groups.values():
            raise ListError(228)
        if len(owner.groups) >= GROUP_LIMIT:
            raise ListError(223)
        gid = next(i for i in range(GROUP_LIMIT + 1) if i not in owner.groups)
        owner.groups[gid] = name
        return owner.bump(), gid

    def remove_group(self, owner_email, gid):
        owner = self.accounts[owner_email]
        if gid == 0:
            raise ListError(230)
        if gid not in owner.groups:
            raise ListError(224)
        del owner.groups[gid]
        for c in owner.forward_list():
            if gid in c.groups:
                c.groups.remove(gid)
                if not c.groups:
                    c.groups.append(0)
        return owner.bump()

    def rename_group(self, owner_email, gid, name):
        owner = self.accounts[owner_email]
        if gid not in owner.groups:
            raise ListError(224)
        _check_group_name(name)
        if any(n == name and g != gid for g, n in owner.groups.items()):
            raise ListError(228)
        owner.groups[gid] = name
        return owner.bump()

    def set_privacy(self, owner_email, setting):
        owner = self.accounts[owner_email]
        if setting not in ("AL", "BL"):
            raise ListError(201)
        owner.blp = setting
        return owner.bump()

    def set_gtc(self, owner_email, setting):
        owner = self.accounts[owner_email]
        if setting not in ("A", "N"):
            raise ListError(201)
        owner.gtc = setting
        return owner.bump()

    def rename(self, owner_email, email, name):
        """REA: the account's own name or the stored name of one of its contacts."""
        owner = self.accounts[owner_email]
        _check_display_name(name)
        if email == owner_email:
            owner.name = name
            return owner.bump()
        c = owner.contacts.get(email)
        if c is None:
            raise ListError(216)
        c.name = name
        return owner.bump()
