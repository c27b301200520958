"""What the peers' programs share as processes: their log, and the ways they are told to stop."""

import asyncio
import logging
import os
import signal
import sys
import threading


def run_program(parser, main_async, logger):
    """Parses the command line, sets up the log (--log, --quiet) and runs main_async(args)."""
    args = parser.parse_args()
    setup_logging(logger, args.log, args.quiet)
    asyncio.run(main_async(args))


def setup_logging(logger, path, quiet):
    handler = logging.FileHandler(path) if path else logging.StreamHandler(sys.stderr)
    handler.setFormatter(logging.Formatter("%(asctime)s %(message)s"))
    logger.addHandler(handler)
    logger.setLevel(logging.WARNING if quiet else logging.INFO)


def _stop_at_stdin_eof(loop, stop):
    # The raw descriptor: a daemon thread blocked inside sys.stdin would hold its lock at exit.
    while os.read(0, 4096):
        pass
    loop.call_soon_threadsafe(stop)


def stop_on_signals(stop, stdin_eof):
    """stop() on SIGINT and SIGTERM and, when stdin_eof, once standard input closes (a child whose
    parent died)."""
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGINT, signal.SIGTERM):
        loop.add_signal_handler(sig, stop)
    if stdin_eof:
        threading.Thread(target=_stop_at_stdin_eof, args=(loop, stop), daemon=True).start()
