"""Behaviour switches of the test server, settable on the command line and through the control port."""

import argparse
from dataclasses import dataclass, field, fields


@dataclass
class Options:
    host: str = "127.0.0.1"
    bind: str = ""  # where the ports listen, when not on host (a test network's server on 0.0.0.0)
    # Revival-server behaviours.
    dispatch_direct: bool = False
    dalogin_scheme: bool = False
    header_lowercase: bool = False
    bare_ticket: bool = False
    chg_needs_clientid: bool = False
    send_not: bool = False
    qng_bare: bool = False
    no_chl: bool = False
    ver_no_cvr0: bool = False
    meaningless_versions: bool = False
    sb_later_dialect: bool = False
    sb_max_payload: int = 0
    # Faults and timings.
    reject_tickets: bool = False
    login_redirects: int = 0
    passport_fault: str = ""
    ns_address: str = ""
    url_address: str = ""
    chl_after_signin: float = -1.0
    sb_idle_seconds: float = 0.0
    qng_seconds: int = 50
    gateway_fault: str = ""
    gateway_slow_seconds: float = 3.0
    product_id: str = "PROD0038W!61ZTF9"
    product_key: str = "VT6PX?UQTM4WM%YR"
    faults: dict = field(default_factory=dict)

    def set(self, name, value):
        """Change one switch by name from its text form; raises KeyError/ValueError."""
        for f in fields(self):
            if f.name == name and f.name != "faults":
                current = getattr(self, name)
                if isinstance(current, bool):
                    parsed = value.lower() in ("1", "true", "yes", "on")
                else:
                    parsed = type(current)(value)
                setattr(self, name, parsed)
                return parsed
        raise KeyError(name)

    def as_dict(self):
        return {f.name: getattr(self, f.name) for f in fields(self)}


PASSPORT_FAULTS = ("", "no-dalogin", "no-from-pp", "open-quote", "nexus-close", "login-close", "nexus-late",
                   "login-late", "login-refused")


def parse_fault(text):
    """'[role:]CMD=mode[:count[:skip]]' -> (key, [mode, count, skip])."""
    key, _, rest = text.partition("=")
    mode, _, numbers = rest.partition(":")
    count, _, skip = numbers.partition(":")
    if mode not in ("close", "half", "split", "garbage") or not key:
        raise ValueError("bad fault: " + text)
    return key, [mode, int(count) if count else 1, int(skip) if skip else 0]


def gateway_fault(text):
    """'mode[:count[:skip]]' for the gateway, checked."""
    mode, _, numbers = text.partition(":")
    if text and (mode not in ("400", "close", "slow", "session-close")
                 or not all(n.isdigit() for n in numbers.split(":") if numbers)):
        raise argparse.ArgumentTypeError("bad gateway fault: " + text)
    return text


def build_parser():
    p = argparse.ArgumentParser(description="MSNP8 test server: dispatch, notification, switchboard, Passport.")
    p.add_argument("--accounts", required=True, help="JSON accounts file")
    p.add_argument("--port", type=int, default=0, help="dispatch port (0: any free port)")
    p.add_argument("--ns-port", type=int, default=0)
    p.add_argument("--sb-port", type=int, default=0)
    p.add_argument("--https-port", type=int, default=0)
    p.add_argument("--gateway-port", type=int, default=0)
    p.add_argument("--control-port", type=int, default=0)
    p.add_argument("--host", default="127.0.0.1", help="the address the server names for itself")
    p.add_argument("--bind", default="", help="where the server listens (default: --host)")
    p.add_argument("--cert-dir", help="where the test CA and server certificate live or are made")
    p.add_argument("--log", help="log file (default: stderr)")
    p.add_argument("--quiet", action="store_true", help="log warnings only")
    p.add_argument("--stop-on-stdin-eof", action="store_true", help="stop when standard input closes")
    p.add_argument("--dispatch-direct", action="store_true", help="dispatch server signs in itself, no XFR NS")
    p.add_argument("--dalogin-scheme", action="store_true", help="nexus DALogin= value carries https://")
    p.add_argument("--header-lowercase", action="store_true", help="nexus header spelled Passporturls")
    p.add_argument("--bare-ticket", action="store_true", help="from-PP='<token>' without t=/p=")
    p.add_argument("--chg-needs-clientid", action="store_true",
                   help="CHG without client id gets no answer; XFR SB then fails with 913")
    p.add_argument("--send-not", action="store_true", help="send a NOT notice after the first CHG")
    p.add_argument("--qng-bare", action="store_true", help="answer PNG with QNG and no number")
    p.add_argument("--no-chl", action="store_true", help="never send a CHL")
    p.add_argument("--ver-no-cvr0", action="store_true", help="answer VER with 'VER 0 MSNP8' only")
    p.add_argument("--meaningless-versions", action="store_true", help="every list version is 1")
    p.add_argument("--sb-later-dialect", action="store_true",
                   help="RNG, JOI and IRO carry extra tokens; switchboard cookies and session ids are long hex")
    p.add_argument("--sb-max-payload", type=int, default=0,
                   help="close a switchboard sender whose MSG payload is longer (today's servers: 1664)")
    p.add_argument("--sb-idle-seconds", type=float, default=0.0,
                   help="the server closes a switchboard after this many seconds without a MSG (0: never)")
    p.add_argument("--reject-tickets", action="store_true", help="NS answers 911 to every ticket")
    p.add_argument("--login-redirects", type=int, default=0, help="login answers 302 this many times first")
    p.add_argument("--passport-fault", default="", choices=PASSPORT_FAULTS,
                   help="nexus without DALogin=, a success answer without from-PP= or its closing quote; "
                        "the nexus or login endpoint closing without an answer or answering late; "
                        "a login server that refuses connections")
    p.add_argument("--ns-address", default="", help="address text the dispatch XFR NS names instead of the NS")
    p.add_argument("--url-address", default="", help="address every URL answer names instead of the md5auth one")
    p.add_argument("--chl-after-signin", type=float, default=-1.0, help="send CHL this many seconds after sign-in")
    p.add_argument("--qng-seconds", type=int, default=50)
    p.add_argument("--product-id", default=Options.product_id)
    p.add_argument("--product-key", default=Options.product_key)
    p.add_argument("--gateway-fault", default="", type=gateway_fault,
                   help="400|close|slow|session-close[:count[:skip]] on the gateway's answers")
    p.add_argument("--gateway-slow-seconds", type=float, default=3.0, help="how late a slow gateway answers")
    p.add_argument("--fault", action="append", default=[], help="[role:]CMD=close|half|split|garbage[:count[:skip]]")
    return p


def options_from_args(args):
    opts = Options()
    for f in fields(opts):
        if f.name != "faults" and hasattr(args, f.name):
            setattr(opts, f.name, getattr(args, f.name))
    for text in args.fault:
        key, value = parse_fault(text)
        opts.faults[key] = value
    return opts
