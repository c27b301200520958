"""Byte-level pieces of the MSNP8 wire as the server reads and writes it."""

import asyncio
import hashlib
import re
import urllib.parse

# Commands with a payload, and the token that holds its byte length: those a client sends, and
# those a server sends.
PAYLOAD_LENGTH_TOKEN = {"MSG": 3, "QRY": 3}
SERVER_PAYLOAD_LENGTH_TOKEN = {"MSG": 3, "NOT": 1}

MAX_LINE = 16 * 1024
MAX_PAYLOAD = 64 * 1024

_DIGITS = re.compile(r"[0-9]+")
_EMAIL = re.compile(r"[^@\s,]+@[^@\s,]+\.[^@\s,]+")

STATUS_CODES = ("NLN", "BSY", "IDL", "BRB", "AWY", "PHN", "LUN", "HDN")


class ProtocolError(Exception):
    """The peer sent something the framing cannot carry on from."""


def is_number(token):
    return bool(_DIGITS.fullmatch(token))


def is_email(text):
    return bool(_EMAIL.fullmatch(text))


def to_text(data):
    """Wire bytes to str, keeping invalid UTF-8 recoverable."""
    return data.decode("utf-8", "surrogateescape")


def to_bytes(text):
    return text.encode("utf-8", "surrogateescape")


async def read_command(reader, lengths=PAYLOAD_LENGTH_TOKEN):
    """One command from the peer: (line text, tokens, payload bytes), or None at end of stream."""
    try:
        raw = await reader.readuntil(b"\r\n")
    except asyncio.IncompleteReadError:
        return None
    except asyncio.LimitOverrunError as exc:
        raise ProtocolError("line too long") from exc
    line = to_text(raw[:-2])
    tokens = line.split(" ")
    payload = b""
    index = lengths.get(tokens[0])
    if index is not None and index < len(tokens) and is_number(tokens[index]):
        length = int(tokens[index])
        if length > MAX_PAYLOAD:
            raise ProtocolError("payload too long")
        try:
            payload = await reader.readexactly(length)
        except asyncio.IncompleteReadError:
            return None
    return line, tokens, payload


def encode_name(name):
    """Display or group name to its wire form: space, % and control characters escaped."""
    out = []
    for ch in name:
        if ch in " %" or ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append("%%%02X" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


def decode_name(wire):
    """Wire form to text; None when the unescaped bytes are not UTF-8."""
    try:
        return urllib.parse.unquote_to_bytes(to_bytes(wire)).decode("utf-8")
    except UnicodeDecodeError:
        return None


def challenge_answer(challenge, product_key):
    return hashlib.md5((challenge + product_key).encode("latin-1")).hexdigest()
