"""The line protocol of every control port here: one command per line, one answer line back.

A command is words separated by single spaces, each percent-decoded (%20 for a space). The answer
is 'OK <json>' or 'ERR <text>'. Bytes that are not UTF-8 travel in JSON strings as the escapes
\\udc80 to \\udcff (one per byte), the form Python's surrogateescape gives them.
"""

import json
import urllib.parse


class CommandError(Exception):
    pass


def encode_answer(result):
    text = "OK " + json.dumps(result, ensure_ascii=False)
    # Lone surrogates can only stand inside JSON strings, where backslashreplace makes them escapes.
    return text.encode("utf-8", "backslashreplace") + b"\n"


async def serve_control(reader, writer, run, on_shutdown=None):
    """Answers the commands of one control connection with run(COMMAND, args) until it closes.

    SHUTDOWN is answered like any command, then on_shutdown() is called and the connection ends."""
    try:
        while True:
            line = await reader.readline()
            if not line:
                break
            words = line.decode("utf-8", "replace").rstrip("\r\n").split(" ")
            command = words[0].upper()
            args = [urllib.parse.unquote(w, errors="surrogateescape") for w in words[1:]]
            try:
                answer = encode_answer(await run(command, args))
            except (CommandError, KeyError, ValueError, IndexError) as exc:
                answer = ("ERR %s\n" % exc).encode("utf-8", "backslashreplace")
            writer.write(answer)
            await writer.drain()
            if command == "SHUTDOWN" and on_shutdown is not None:
                on_shutdown()
                break
    except (ConnectionError, OSError):
        pass
    finally:
        writer.close()
