#!/usr/bin/env python3
"""A TCP relay for the lab's LAN: the test server's certificate names localhost, so the plug-in
behind the router reaches the Passport endpoints through localhost:PORT here, which carries the
bytes to the server on the lab's internet side unchanged.

    relay.py LISTEN_PORT TARGET_ADDRESS TARGET_PORT

Prints "ready" once it listens; stops on SIGTERM.
"""

import asyncio
import sys


async def pipe(reader, writer):
    try:
        while data := await reader.read(65536):
            writer.write(data)
            await writer.drain()
    except OSError:
        pass
    finally:
        writer.close()


async def main(listen_port, address, port):
    async def carry(reader, writer):
        try:
            far_reader, far_writer = await asyncio.open_connection(address, port)
        except OSError:
            writer.close()
            return
        await asyncio.gather(pipe(reader, far_writer), pipe(far_reader, writer))

    server = await asyncio.start_server(carry, "127.0.0.1", listen_port)
    print("ready", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main(int(sys.argv[1]), sys.argv[2], int(sys.argv[3])))
