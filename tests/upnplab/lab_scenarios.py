#!/usr/bin/env python3
"""File transfers through the lab's home router: the plug-in in the test host's console behind the
router (the lab's LAN), the test server and the MSNFTP peer on the lab's internet side. Runs
inside the lab's wan namespace (run.sh starts it there), so that the server's and the peer's
control ports are on its loopback; the console is started in the LAN namespace, the router is
asked for its forwards through the lab script.

    lab_scenarios.py --lab LAB_SCRIPT --world public|reserved --console native|windows
                     --kivhost PROGRAM --plugin MODULE --work DIR --certs DIR

Prints PASS/FAIL per check and ends with "N passed, N failed".
"""

import argparse
import json
import os
import queue
import re
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = os.path.join(os.path.dirname(HERE), "peers")
sys.path.insert(0, PEERS)

from harness import PeerProcess, ServerProcess  # noqa: E402

LAN_ADDRESS = "192.168.77.2"
ALICE, BOB = "alice@example.com", "bob@example.com"
# What the plug-in waits for the router at most (TPortMappings::AnswerBoundMs), with room for a
# loaded machine.
ANSWER_BOUND = 2.5
SLACK = 1.5
WAIT = 30.0


class Checks:
    def __init__(self):
        self.passed = self.failed = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print("PASS  " + name, flush=True)
        else:
            self.failed += 1
            print("FAIL  " + name + (": " + detail if detail else ""), flush=True)
        return ok


class Console:
    """The test host's console with the plug-in: commands in, the lines it prints out."""

    def __init__(self, argv, cwd, env):
        self.process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT)
        self.lines = []
        self._new = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            self.lines.append(line)
            self._new.put(line)
        self._new.put(None)

    def send(self, command):
        self.process.stdin.write((command + "\n").encode())
        self.process.stdin.flush()

    def wait(self, pattern, timeout=WAIT, start=0):
        """The first line from index start on that matches; None when none comes in time."""
        deadline = time.monotonic() + timeout
        seen = start
        while True:
            for line in self.lines[seen:]:
                if re.search(pattern, line):
                    return line
            seen = len(self.lines)
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                if self._new.get(timeout=left) is None and seen == len(self.lines):
                    return None
            except queue.Empty:
                return None

    def mark(self):
        return len(self.lines)

    def quit(self, timeout=60):
        try:
            self.send("quit")
            self.process.wait(timeout)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()


class Lab:
    def __init__(self, script):
        self.script = script

    def run(self, *args, env=None):
        return subprocess.run([self.script, *args], env={**os.environ, **(env or {})}, check=True,
                              capture_output=True, text=True).stdout

    def mappings(self):
        """The router's forwards: {external port: "address:port"}."""
        return dict(line.split() for line in self.run("mappings").splitlines() if line.strip())

    def restart_router(self, services="upnp natpmp", deny=""):
        self.run("router", env={"UPNPLAB_SERVICES": services, "UPNPLAB_DENY": deny})


class Peer(PeerProcess):
    def __call__(self, *words):
        return self.control(*words)

    def transfers(self):
        return self.control("TRANSFERS")

    def wait_transfer(self, number, states, timeout=WAIT):
        """The transfer's record once its state is one of states, or when the time is up."""
        try:
            return self.wait_for(lambda record: record["state"] in states, "TRANSFER", number, timeout=timeout)
        except TimeoutError:
            return self.control("TRANSFER", number)


def received_accept(record):
    """The address and port the plug-in announced in its ACCEPT, as the peer received them."""
    for item in record["invitations"]:
        fields = item.get("received", {})
        if fields.get("invitation-command") == "ACCEPT" and fields.get("ip-address"):
            return fields["ip-address"], int(fields["port"])
    return None, None


def notes(comlog):
    """The plug-in's own notes about port mappings in its communication log."""
    try:
        with open(comlog, encoding="cp932", errors="replace") as f:
            return [line.rstrip("\r\n")[2:] for line in f if re.match(r"-\t(no )?port mapping", line)]
    except OSError:
        return []


class Scenarios:
    def __init__(self, args):
        self.args = args
        self.checks = Checks()
        self.lab = Lab(args.lab)
        self.wan_peer, self.wan_ip = args.wan + ".1", args.wan + ".2"
        os.makedirs(args.work, exist_ok=True)
        self.comlog = os.path.join(args.work, "comlog.txt")
        self.server = self.relay = self.peer = self.console = None
        self.files = 0

    # --- set-up -------------------------------------------------------------------------------

    def start(self):
        args = self.args
        self.server = ServerProcess("--host", self.wan_peer, "--bind", "0.0.0.0", cert_dir=args.certs,
                                    log=os.path.join(args.work, "server.log"))
        self.ports = self.server.ports
        # The certificate names localhost: the LAN reaches Passport through a relay on its loopback.
        self.relay = subprocess.Popen(
            [args.lab, "exec-lan", sys.executable, os.path.join(HERE, "relay.py"), str(self.ports["https"]),
             self.wan_peer, str(self.ports["https"])], stdout=subprocess.PIPE, text=True)
        self.relay.stdout.readline()
        self.peer = Peer(self.server, os.path.join(args.work, "peer.log"), self.wan_peer, (self.wan_ip,))
        self.peer("SIGNIN", BOB, "hunter2")
        self.start_console()

    def start_console(self):
        args = self.args
        settings = ["Connection.MsnHost=" + self.wan_peer, "Connection.MsnPort=%d" % self.ports["dispatch"],
                    "Connection.NexusHost=localhost:%d" % self.ports["https"], "FTP.UsePortMapping=1"]
        options = [word for setting in settings for word in ("--set", setting)]
        options += ["--log", "comlog.txt", "--downloads", "downloads"]
        env = dict(os.environ, MSNP8_CA_FILE=self.ports["ca"], LC_ALL="C.UTF-8")
        if args.console == "windows":
            # The lab script starts the prefix's wineserver in the LAN namespace, or refuses.
            env.update(LC_ALL="ja_JP.UTF-8", WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                       MSNP8_MESSAGEBOX_LOG=os.path.join(args.work, "boxes.txt"))
            argv = [args.lab, "exec-lan", "wine", args.kivhost, os.path.basename(args.plugin)]
        else:
            argv = [args.lab, "exec-lan", args.kivhost, "./" + os.path.basename(args.plugin)]
        self.console = Console(argv + options, args.work, env)
        self.signin()

    def signin(self):
        mark = self.console.mark()
        self.console.send("log off")
        self.console.send("signin %s secret" % ALICE)
        account = self.console.wait(r"^account \d+: alice@example\.com signing in", start=mark)
        self.account = account.split()[1].rstrip(":") if account else "1"
        ok = self.console.wait(r"\] alice@example\.com: signed in", start=mark)
        self.checks.check("alice signs in from behind the router", ok is not None)
        self.console.wait(r"\] bob@example\.com is now NLN", start=mark)
        mark = self.console.mark()
        self.console.send("chat %s %s" % (self.account, BOB))
        self.chat = re.search(r"\[chat (\d+)\] account", self.console.wait(r"\[chat \d+\] account", start=mark) or "")
        self.chat = self.chat.group(1) if self.chat else "1"
        self.console.wait(r"\[chat %s\] open" % self.chat, start=mark)
        self.peer_chat = self.peer.wait_for(lambda chats: chats and chats[-1]["state"] == "ready", "CHATS")[-1]["chat"]

    def signout(self):
        mark = self.console.mark()
        self.console.send("signout " + self.account)
        self.console.wait(r"^account %s: Disconnect" % self.account, timeout=10, start=mark)

    def stop(self):
        if self.console:
            self.console.quit()
        for process in (self.peer, self.server):
            if process:
                process.stop()
        if self.relay:
            self.relay.terminate()
            self.relay.wait(10)

    # --- steps --------------------------------------------------------------------------------

    def new_file(self, size=300000):
        self.files += 1
        name = "file%d.bin" % self.files
        with open(os.path.join(self.args.work, name), "wb") as f:
            f.write(os.urandom(size))
        return name

    def alice_sends(self, options=""):
        """Alice offers a file and listens; the peer accepts (with options). The peer's transfer."""
        known = len(self.peer.transfers())
        self.peer("AUTOACCEPT", "on", *options.split())
        self.console.send("sendfile %s %s" % (self.chat, self.new_file()))
        deadline = time.monotonic() + WAIT
        while len(self.peer.transfers()) <= known and time.monotonic() < deadline:
            time.sleep(0.05)
        return known + 1

    def alice_receives(self):
        """The peer offers a file and connects; alice accepts and listens. The peer's transfer."""
        self.peer("AUTOACCEPT", "off")
        self.files += 1
        name = "offer%d.bin" % self.files
        self.peer("MAKEFILE", name, "200000", str(self.files))
        mark = self.console.mark()
        number = self.peer("OFFER", self.peer_chat, name, "connect", "hold")["transfer"]
        offered = self.console.wait(r"\[file (\d+)\] %s: offered" % re.escape(name), start=mark)
        self.console.send("accept " + re.search(r"\[file (\d+)\]", offered or "[file 0]").group(1))
        return number

    def announced_when_held(self, number, what):
        record = self.peer.wait_transfer(number, ("held", "failed", "cancelled", "peer-cancelled"))
        address, port = received_accept(record)
        self.checks.check(what + ": the peer got the address and waits", record["state"] == "held",
                          json.dumps(record)[:400])
        return address, port

    def completes(self, number, what):
        self.peer("CONNECT", number)
        record = self.peer.wait_transfer(number, ("completed", "failed"))
        self.checks.check(what + ": completed through the router", record["state"] == "completed",
                          str(record.get("error")))

    def mapping_shown(self, port, what):
        shown = self.lab.mappings()
        self.checks.check("%s: the router forwards %s to %s" % (what, port, LAN_ADDRESS),
                          shown.get(str(port), "").startswith(LAN_ADDRESS + ":"), str(shown))

    def no_mappings(self, what, timeout=3.0):
        deadline = time.monotonic() + timeout
        while self.lab.mappings() and time.monotonic() < deadline:
            time.sleep(0.05)
        shown = self.lab.mappings()
        self.checks.check(what + ": the router forwards nothing", not shown, str(shown))

    def note_since(self, count, pattern, what):
        new = notes(self.comlog)[count:]
        self.checks.check(what + ": one log note, " + pattern, len(new) == 1 and re.search(pattern, new[0]) is not None,
                          str(new))

    # --- scenarios ----------------------------------------------------------------------------

    def mapped_transfer(self, what, start, note):
        count = len(notes(self.comlog))
        self.no_mappings(what + ", before")
        number = start()
        address, port = self.announced_when_held(number, what)
        self.checks.check(what + ": announced the router's address", address == self.wan_ip, str(address))
        if port:
            self.mapping_shown(port, what)
        self.completes(number, what)
        self.no_mappings(what + ", after")
        self.note_since(count, note, what)

    def unmapped_transfer(self, what, note, first=True):
        """A router that maps nothing: the plug-in announces its listening port as it is, after
        one note and no longer wait than the bound (none when the answer is known)."""
        count = len(notes(self.comlog))
        self.peer("AUTOACCEPT", "on", "hold")
        started = time.monotonic()
        number = self.alice_sends("hold")
        record = self.peer.wait_transfer(number, ("held", "failed"))
        waited = time.monotonic() - started
        address, port = received_accept(record)
        self.checks.check(what + ": the listening port announced as the Part has it",
                          address == self.wan_ip and port is not None and 6891 <= port < 6891 + 32, str((address, port)))
        limit = ANSWER_BOUND + SLACK if first else SLACK
        self.checks.check("%s: the ACCEPT came %.1f s after the offer (at most %.1f s)" % (what, waited, limit),
                          waited <= limit)
        self.no_mappings(what, timeout=0)
        self.note_since(count, note, what)
        self.peer("CANCEL", number)
        self.peer.wait_transfer(number, ("cancelled",))

    def public_world(self):
        upnp = r"^port mapping %s:\d+ -> port \d+, UPnP IGD " % re.escape(self.wan_ip)
        self.mapped_transfer("UPnP, alice sends and listens", lambda: self.alice_sends("hold"), upnp)
        self.mapped_transfer("UPnP, alice receives and listens", self.alice_receives, upnp)

        # Two at once: two mappings, two external ports.
        first, second = self.alice_sends("hold"), self.alice_sends("hold")
        ports = [self.announced_when_held(n, "two at once")[1] for n in (first, second)]
        self.checks.check("two at once: two external ports", None not in ports and ports[0] != ports[1], str(ports))
        shown = self.lab.mappings()
        self.checks.check("two at once: two forwards on the router", len(shown) == 2 and
                          all(str(p) in shown for p in ports), str(shown))
        for number in (first, second):
            self.completes(number, "two at once")
        self.no_mappings("two at once, after")

        # Signing out with a mapping in place removes it; so does unloading the plug-in.
        number = self.alice_sends("hold")
        self.mapping_shown(self.announced_when_held(number, "sign-out")[1], "sign-out, before")
        self.signout()
        self.no_mappings("sign-out")
        self.peer("CANCEL", number)
        self.signin()
        number = self.alice_sends("hold")
        self.mapping_shown(self.announced_when_held(number, "unload")[1], "unload, before")
        self.console.quit()
        self.no_mappings("unload")
        self.peer("CANCEL", number)

        # The same session forgets the router at sign-out: a router that now answers NAT-PMP
        # only is found anew.
        self.lab.restart_router("natpmp")
        self.start_console()
        self.mapped_transfer("NAT-PMP only, alice sends and listens", lambda: self.alice_sends("hold"),
                             r"^port mapping %s:\d+ -> port \d+, NAT-PMP at 192\.168\.77\.1" % re.escape(self.wan_ip))
        self.signout()

        self.lab.restart_router("upnp natpmp", deny="6891-6999")
        self.signin()
        self.unmapped_transfer("refused", r"^no port mapping: UPnP AddPortMapping (\d+) -> 192\.168\.77\.2:\1: ")
        self.signout()

        self.lab.restart_router("")
        self.signin()
        # The system's own discovery (Windows) may take the whole bound: the first transfer then
        # goes on when the bound is over, the next one hears what the discovery found.
        self.unmapped_transfer("no router answers",
                               r"^no port mapping: (UPnP IGD: .*NAT-PMP: |no answer from the router within "
                               r"\d+ ms \(UPnP IGD, then NAT-PMP\))")
        self.unmapped_transfer("no router answers, the next transfer", r"^no port mapping: UPnP IGD: .*NAT-PMP: ",
                               first=False)
        self.signout()

    def reserved_world(self):
        self.unmapped_transfer("reserved external address",
                               r"^no port mapping: the router's external address %s is not reachable"
                               % re.escape(self.wan_ip))
        self.no_mappings("reserved external address, after")
        self.signout()

    def run(self):
        try:
            self.start()
            self.public_world() if self.args.world == "public" else self.reserved_world()
        except Exception as exc:  # a step that broke counts as a failure, and the rest stops
            self.checks.check("the scenarios ran to their end", False, repr(exc))
        finally:
            self.stop()
        if self.checks.failed and self.console:
            print("the console's last lines:\n  " + "\n  ".join(self.console.lines[-40:]), flush=True)
            if os.environ.get("UPNPLAB_CONSOLE_LOG"):
                with open(os.environ["UPNPLAB_CONSOLE_LOG"], "w") as f:
                    f.write("\n".join(self.console.lines))
        print("%d passed, %d failed" % (self.checks.passed, self.checks.failed), flush=True)
        return self.checks.failed == 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--lab", required=True)
    p.add_argument("--world", choices=("public", "reserved"), required=True)
    p.add_argument("--wan", required=True, help="the lab's WAN, three octets")
    p.add_argument("--console", choices=("native", "windows"), required=True)
    p.add_argument("--kivhost", required=True)
    p.add_argument("--plugin", required=True, help="the module, already copied into --work")
    p.add_argument("--work", required=True)
    p.add_argument("--certs", required=True)
    sys.exit(0 if Scenarios(p.parse_args()).run() else 1)


if __name__ == "__main__":
    main()
