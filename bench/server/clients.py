#!/usr/bin/env python3
"""Hostile client load for the account service, on loopback only, bounded in count and time.

hold PORT IDLE DRIP SECONDS   IDLE keep-alive connections that made one request and then wait (opened
                              again when the service closes them), and DRIP
                              connections that send a request one byte every two seconds (re-opened when
                              the service cuts them); prints what happened.
upload PORT MEGABYTES         one chunked upload of that size; prints how much was sent before the service
                              refused it and the status it answered.
Source addresses are spread over 127.0.1.0/24 so that the per-address connection limit is not what stops
the crowd.
"""
import asyncio
import sys
import time

REQUEST = b"POST /m/api/swiper_images HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}"


def source(i):
    return ("127.0.1.%d" % (1 + i % 200), 0)


async def idle(port, i, stats, until):
    # The service closes a silent connection after its idle time-out; open it again at once, so that the
    # crowd stays about this large for the whole run.
    while time.monotonic() < until:
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=source(i))
            writer.write(REQUEST)
            await writer.drain()
            head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 30)
            stats["idle_served"] += head.startswith(b"HTTP/1.1 200")
            try:
                await asyncio.wait_for(reader.read(), max(0.0, until - time.monotonic()))
                stats["idle_closed_by_service"] += 1
            except asyncio.TimeoutError:
                stats["idle_open_at_end"] += 1
            writer.close()
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
            stats["idle_failed"] += 1
            await asyncio.sleep(0.5)


async def drip(port, i, stats, until):
    text = b"POST /m/api/user_info HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 10000
    while time.monotonic() < until:
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=source(1000 + i))
            stats["drip_opened"] += 1
            for byte in text:
                if time.monotonic() >= until:
                    break
                writer.write(bytes([byte]))
                await writer.drain()
                await asyncio.sleep(2)
            writer.close()
        except (OSError, ConnectionError):
            stats["drip_cut"] += 1
            await asyncio.sleep(0.5)


async def hold(port, n_idle, n_drip, seconds):
    until = time.monotonic() + seconds
    stats = dict(idle_served=0, idle_closed_by_service=0, idle_open_at_end=0, idle_failed=0, drip_opened=0, drip_cut=0)
    tasks = [idle(port, i, stats, until) for i in range(n_idle)]
    tasks += [drip(port, i, stats, until) for i in range(n_drip)]
    await asyncio.gather(*tasks)
    print(" ".join("%s=%d" % kv for kv in stats.items()))


async def upload(port, megabytes):
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    writer.write(b"POST /m/api/upload_config HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n")
    chunk = b"10000\r\n" + b" " * 0x10000 + b"\r\n"
    sent = 0
    try:
        while sent < megabytes << 20:
            writer.write(chunk)
            await asyncio.wait_for(writer.drain(), 10)
            sent += 0x10000
        writer.write(b"0\r\n\r\n")
        await writer.drain()
    except (OSError, ConnectionError, asyncio.TimeoutError):
        pass
    status = b""
    try:
        status = (await asyncio.wait_for(reader.readline(), 5)).strip()
    except (OSError, ConnectionError, asyncio.TimeoutError):
        pass
    print("sent=%dKiB answer=%s" % (sent >> 10, status.decode(errors="replace") or "connection closed"))


if __name__ == "__main__":
    if sys.argv[1] == "hold":
        asyncio.run(hold(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])))
    else:
        asyncio.run(upload(int(sys.argv[2]), int(sys.argv[3])))
