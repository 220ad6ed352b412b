#!/usr/bin/env python3
"""Drives a simulated counter board through velkaron-panel's API.

Usage: panel_client.py ADDRESS SECONDS [--board ID] [--channels N] [--rate R]

ADDRESS is the address the panel printed (http://127.0.0.1:PORT/?token=...).
Registers the board, sets up sampling, streams SECONDS of frames into numpy
arrays, checks every value against the simulated wave the panel reports,
stops, and prints the accounting. Exit code 0 when every frame arrived once,
in order, with the right values and the board lost nothing; 1 otherwise; 2
on a usage or connection error.

Needs Python 3 with websockets and numpy (Debian: python3-websockets,
python3-numpy). The API: docs/panel.md.
"""
import argparse
import asyncio
import contextlib
import json
import struct
import sys
import time
import urllib.error
import urllib.parse
import urllib.request

import numpy as np
import websockets

HEADER = struct.Struct("<4sHHhHIQQ")  # magic, header size, stream, board, channels, count, first, missed


class Panel:
    """The HTTP half of the API: JSON commands and state."""

    def __init__(self, address):
        url = urllib.parse.urlsplit(address)
        self.token = urllib.parse.parse_qs(url.query).get("token", [""])[0]
        if url.scheme != "http" or not url.netloc or not self.token:
            raise ValueError("not a panel address: " + address)
        self.base = "http://" + url.netloc
        self.ws_base = "ws://" + url.netloc
        self.session = None

    def _call(self, method, path, body=None, raw=False):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method)
        req.add_header("Authorization", "Bearer " + self.token)
        if data is not None:
            req.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(req, timeout=30) as r:
                return r.read() if raw else json.loads(r.read())
        except urllib.error.HTTPError as e:
            raise RuntimeError("%s %s: %d %s" % (method, path, e.code, e.read().decode(errors="replace")))

    def get(self, path, raw=False):
        return self._call("GET", path, raw=raw)

    def command(self, name, board, **fields):
        return self._call("POST", "/api/command", dict(command=name, session=self.session, board=board, **fields))

    def socket_url(self, path):
        return self.ws_base + path + "?token=" + self.token

    @contextlib.asynccontextmanager
    async def open_session(self):
        """The session socket, read all along: the panel closes a session
        that stops answering (and releases its boards)."""
        async with websockets.connect(self.socket_url("/api/session"), max_size=1 << 24) as socket:
            self.session = json.loads(await socket.recv())["session"]
            self.events = 0

            async def drain():
                async for text in socket:
                    message = json.loads(text)
                    if message["type"] == "events":
                        self.events += len(message["events"])

            task = asyncio.ensure_future(drain())
            try:
                yield socket
            finally:
                task.cancel()


def wave_values(wave, param, n, channels, c):
    """The simulated board's value of frames n (uint64 array), channel c."""
    n = n.astype(np.uint64)
    p = np.uint64(param)
    if wave == 1:
        v = np.full(n.shape, p)
    elif wave == 2:
        v = n * p
    elif wave == 3:
        v = (n >> np.uint64(16)) * p + (((n & np.uint64(0xFFFF)) * p) >> np.uint64(16))
    elif wave == 4:
        period = np.uint64(2 if param < 2 else param & ~1)
        h = period // np.uint64(2)
        k = n % period
        d = np.where(k > h, k - h, np.uint64(0))
        twice = np.where(k <= h, k * k, h * h + np.uint64(2) * h * d - d * d)
        v = (n // period) * h + twice // (np.uint64(2) * h)
    elif wave == 5:
        leg = np.uint64(param or 1)
        k = n % (np.uint64(2) * leg)
        v = np.where(k <= leg, k, np.uint64(2) * leg - k)
    else:
        v = n * np.uint64(channels) + np.uint64(c) + p
    return (v & np.uint64(0xFFFFFFFF)).astype(np.uint32)


class Check:
    """Every message's frames against the expected frame numbers and waves."""

    def __init__(self, waves, channels):
        self.waves, self.channels = waves, channels
        self.next = 0
        self.frames = self.messages = self.gaps = self.missed = self.wrong = 0
        self.first_problem = ""

    def problem(self, text):
        if not self.first_problem:
            self.first_problem = text

    def message(self, data):
        magic, size, _stream, _board, channels, count, first, missed = HEADER.unpack_from(data)
        if magic != b"VKPF" or size != HEADER.size or channels != self.channels:
            raise RuntimeError("not a counter stream message of %d channels" % self.channels)
        values = np.frombuffer(data, dtype="<i4", offset=size).reshape(count, channels).view(np.uint32)
        if first != self.next:
            self.gaps += 1
            self.problem("expected frame %d, the message starts at %d" % (self.next, first))
        self.missed = missed
        n = np.arange(first, first + count, dtype=np.uint64)
        for c, w in enumerate(self.waves):
            bad = np.count_nonzero(values[:, c] != wave_values(w["wave"], w["param"], n, channels, c))
            if bad:
                self.wrong += bad
                self.problem("%d wrong values in channel %d of frames %d.." % (bad, c, first))
        self.next = first + count
        self.frames += count
        self.messages += 1


async def receive(stream, check, until):
    """Messages until `until()` holds (checked between messages and each 0.5 s)."""
    while not until():
        try:
            data = await asyncio.wait_for(stream.recv(), 0.5)
        except asyncio.TimeoutError:
            continue
        check.message(data)


async def run(args):
    panel = Panel(args.address)
    print("panel API", panel.get("/api/version")["api"])
    async with panel.open_session():
        panel.command("register", args.board, kind="counter")
        try:
            return await sample(panel, args)
        finally:
            panel.command("release", args.board)


async def sample(panel, args):
    setup = panel.command("counter.setup", args.board, channels=args.channels, rate=args.rate)["board"]["counter"]
    if not setup["waves"]:
        raise RuntimeError("board %d is not simulated: its values cannot be checked" % args.board)
    check = Check(setup["waves"], args.channels)
    url = panel.socket_url("/api/boards/%d/counter/stream" % args.board)
    async with websockets.connect(url, max_size=16 << 20) as stream:
        panel.command("counter.start", args.board)
        began = time.monotonic()
        await receive(stream, check, lambda: time.monotonic() - began >= args.seconds)
        panel.command("counter.stop", args.board)
        state = panel.get("/api/boards/%d" % args.board)["counter"]
        deadline = time.monotonic() + 30
        # Every frame the panel's reader took out of the ring comes down the stream.
        await receive(stream, check, lambda: check.next >= state["accounting"]["read"] or time.monotonic() > deadline)
    return report(state, check, time.monotonic() - began)


def report(state, check, seconds):
    a, c = state["accounting"], state["check"]
    print("board: written %d stored %d read %d unread %d passed_over %d" %
          (a["written"], a["stored"], a["read"], a["unread"], a["passed_over"]))
    print("panel check: checked %d lost %d doubled %d out_of_order %d" %
          (c["checked"], c["lost"], c["doubled"], c["out_of_order"]))
    print("client: %d frames in %d messages (%.1f MB/s), gaps %d, missed %d, wrong values %d" %
          (check.frames, check.messages, check.frames * check.channels * 4 / seconds / 1e6, check.gaps,
           check.missed, check.wrong))
    lost = a["lost"] + a["passed_over"] + c["lost"] + (a["read"] - check.frames) + check.missed
    print("lost %d" % lost)
    ok = (lost == 0 and check.gaps == 0 and check.wrong == 0 and c["doubled"] == 0 and c["out_of_order"] == 0
          and check.frames > 0 and check.frames == a["written"])
    if check.first_problem:
        print("first problem:", check.first_problem)
    print("OK: every frame arrived once, in order, with its value" if ok else "FAILED")
    return 0 if ok else 1


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("address")
    p.add_argument("seconds", type=float)
    p.add_argument("--board", type=int, default=1)
    p.add_argument("--channels", type=int, default=8)
    p.add_argument("--rate", type=float, default=1000000)
    args = p.parse_args()
    try:
        return asyncio.run(run(args))
    except (OSError, RuntimeError, ValueError, websockets.WebSocketException) as e:
        print("panel_client: %s" % e, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
