#!/usr/bin/env python3
"""Checks of a running velkaron-panel through its API, as any client sees it:
the gate's refusals, refused commands that change nothing, a second client
taking a board, digital input and output against the simulated board, a
slow stream client and one that drops its connection mid-stream beside a
client that must get every frame, and a killed client's boards released.

Usage: panel_checks.py ADDRESS    (the address the panel printed)
Prints one line per check; exit code 1 if any failed.
"""
import asyncio
import http.client
import json
import os
import pathlib
import random
import re
import signal
import socket
import subprocess
import sys
import time
import urllib.parse

import numpy as np
import websockets

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "python"))
import panel_client as pc  # noqa: E402

failures = []


def expect(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


class Raw:
    """Requests as an attacker or a careless client would send them."""

    def __init__(self, address):
        url = urllib.parse.urlsplit(address)
        self.host, self.port = url.hostname, url.port
        self.token = urllib.parse.parse_qs(url.query)["token"][0]

    def request(self, method, path, body=None, headers=None, host=None):
        c = http.client.HTTPConnection(self.host, self.port, timeout=20)
        c.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        c.putheader("Host", host or "%s:%d" % (self.host, self.port))
        for k, v in (headers or {}).items():
            c.putheader(k, v)
        data = body.encode() if isinstance(body, str) else body
        if data is not None:
            c.putheader("Content-Length", str(len(data)))
        c.endheaders(data)
        r = c.getresponse()
        text = r.read()
        c.close()
        try:
            parsed = json.loads(text)
        except ValueError:
            parsed = None
        return r.status, parsed, r


def check_gate(raw, session):
    t = "token=" + raw.token
    auth = {"Authorization": "Bearer " + raw.token}
    post = dict(auth, **{"Content-Type": "application/json"})
    body = json.dumps({"command": "register", "session": session, "board": 9, "kind": "counter"})
    # (what, method, path, body, headers, host, status, error)
    cases = [
        ("no token", "GET", "/api/version", None, {}, None, 401, "unauthorized"),
        ("wrong token", "GET", "/api/version?token=" + "0" * 32, None, {}, None, 401, "unauthorized"),
        ("token of another length", "GET", "/api/version?token=" + raw.token[:-1], None, {}, None, 401,
         "unauthorized"),
        ("page without token", "GET", "/", None, {}, None, 401, "unauthorized"),
        ("a re-pointed DNS name as Host", "GET", "/api/version?" + t, None, {}, "attacker.example:%d" % raw.port,
         403, "forbidden"),
        ("loopback Host on another port", "GET", "/api/version?" + t, None, {}, "127.0.0.1:1", 403, "forbidden"),
        ("foreign Origin", "POST", "/api/command", body, dict(post, Origin="http://attacker.example"), None, 403,
         "forbidden"),
        ("Origin of another port", "GET", "/api/version?" + t, None, {"Origin": "http://127.0.0.1:1"}, None, 403,
         "forbidden"),
        ("post as a form", "POST", "/api/command", body, dict(auth, **{"Content-Type": "text/plain"}), None, 415,
         "unsupported_media_type"),
        ("CORS preflight", "OPTIONS", "/api/command", None, dict(auth, Origin="http://127.0.0.1:%d" % raw.port),
         None, 405, "method_not_allowed"),
        ("oversize body", "POST", "/api/command", "x" * (300 * 1024), post, None, 413, "too_large"),
        ("oversize headers", "GET", "/api/version?" + t, None, {"X-Big": "y" * 9000}, None, 431, "too_large"),
        ("path out of the web folder", "GET", "/../../secret?" + t, None, {}, None, 404, "not_found"),
        ("bad JSON", "POST", "/api/command", "{\"command\": ", post, None, 400, "bad_json"),
        ("JSON nested too deep", "POST", "/api/command", "[" * 5000 + "]" * 5000, post, None, 400, "bad_json"),
        ("unknown command", "POST", "/api/command", json.dumps({"command": "format.disk", "session": session,
                                                               "board": 1}), post, None, 400, "unknown_command"),
        ("no session", "POST", "/api/command", json.dumps({"command": "register", "session": "nobody", "board": 1,
                                                          "kind": "counter"}), post, None, 400, "no_session"),
        ("unknown board", "POST", "/api/command", json.dumps({"command": "counter.start", "session": session,
                                                             "board": 200}), post, None, 404, "unknown_board"),
        ("board id out of range", "POST", "/api/command", json.dumps({"command": "register", "session": session,
                                                                     "board": 256, "kind": "dio"}), post, None,
         400, "bad_value"),
    ]
    for what, method, path, data, headers, host, status, error in cases:
        got, parsed, r = raw.request(method, path, data, headers, host)
        detail = "%s: %d %s" % (what, got, (parsed or {}).get("error"))
        expect(got == status and (parsed or {}).get("error") == error and not r.getheader("Access-Control-Allow-Origin"),
               "refused, " + detail)
    got, _, r = raw.request("GET", "/?" + t)
    cookie = (r.getheader("Set-Cookie") or "").split(";")[0]
    expect(got == 200 and "HttpOnly" in r.getheader("Set-Cookie", "") and "SameSite=Strict" in r.getheader(
        "Set-Cookie", ""), "the tokenised address sets an HttpOnly SameSite=Strict cookie")
    got, parsed, _ = raw.request("GET", "/api/version", headers={"Cookie": cookie})
    expect(got == 200 and parsed["api"] == "1.0", "the cookie alone lets a request in")


def check_garbage(raw, session):
    """Malformed requests and random bytes, with and without the token: the panel answers or closes, and serves on."""
    rng = random.Random(29)
    t = "token=" + raw.token
    blobs = [b"\x00" * 100, b"GET\r\n\r\n", b"GET / HTTP/9.9\r\n\r\n", b"POST /api/command HTTP/1.1\r\n"
             b"Host: 127.0.0.1:%d\r\nContent-Length: -5\r\n\r\n" % raw.port,
             b"POST /api/command?%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nTransfer-Encoding: chunked\r\n"
             b"Content-Type: application/json\r\n\r\nZZZ\r\n" % (t.encode(), raw.port),
             b"GET /api/boards/99999999999999999999/counter/view?%s&columns=-1&frames=x HTTP/1.1\r\n"
             b"Host: 127.0.0.1:%d\r\n\r\n" % (t.encode(), raw.port)]
    blobs += [bytes(rng.randrange(256) for _ in range(rng.randrange(1, 600))) for _ in range(60)]
    for b in blobs:
        with socket.create_connection((raw.host, raw.port), timeout=15) as s:
            try:
                s.sendall(b)
                s.shutdown(socket.SHUT_WR)
                while s.recv(4096):
                    pass
            except OSError:
                pass
    got, parsed, _ = raw.request("GET", "/api/version?" + t)
    bodies = ['{"command": "counter.setup", "session": "%s", "board": 1, "channels": %s}' % (session, v)
              for v in ("1e400", "-0", "null", "[8]", "{}", '"\\u0000"', "8" * 400)]
    for body in bodies:
        code, _, _ = raw.request("POST", "/api/command?" + t, body, {"Content-Type": "application/json"})
        if code not in (400, 404):
            got = code
    expect(got == 200 and parsed["api"] == "1.0", "after %d malformed requests the panel serves on" % (
        len(blobs) + len(bodies)))


def check_commands(panel, other, raw):
    """Out-of-range values and bad fields change nothing; another client cannot take or drive a board."""
    panel.command("register", 1, kind="counter")
    for fields, field in [({"channels": 9}, "channels"), ({"channels": 0}, "channels"), ({"rate": 0}, "rate"),
                          ({"channels": 1, "rate": 6e7}, "rate"), ({"channels": 8, "rate": 3e7}, "rate"),
                          ({"ring_frames": 0}, "ring_frames"), ({"channels": 8, "ring_frames": 1 << 26}, "ring_frames"),
                          ({"policy": "sometimes"}, "policy"), ({"channels": "8"}, "channels"),
                          ({"channels": 2.5}, "channels"), ({"chanels": 8}, "chanels")]:
        try:
            panel.command("counter.setup", 1, **fields)
            expect(False, "counter.setup %s refused" % fields)
        except RuntimeError as e:
            err = json.loads(str(e).split(": ", 1)[1].split(" ", 1)[1])
            expect(err["error"] == "bad_value" and err["field"] == field, "counter.setup %s refused: %s" % (
                fields, err["message"]))
    expect(panel.get("/api/boards/1")["counter"] is None, "the refused set-ups set nothing up")
    for name, board, fields in [("register", 1, {"kind": "dio"}), ("counter.setup", 1, {}), ("release", 1, {})]:
        try:
            other.command(name, board, **fields)
            expect(False, "another client's %s of board 1 refused" % name)
        except RuntimeError as e:
            expect('"board_taken"' in str(e), "another client's %s of board 1 refused (409 board_taken)" % name)
    try:
        panel.command("input.setup", 1)
        expect(False, "digital input on a counter board refused")
    except RuntimeError as e:
        expect('"wrong_state"' in str(e), "digital input on a counter board refused (wrong_state)")
    panel.command("release", 1)


async def check_dio(panel):
    """Digital input values and edges, and an output's repetitions, against the simulated board."""
    panel.command("register", 5, kind="dio")
    panel.command("input.setup", 5, rate=1000000)
    async with websockets.connect(panel.socket_url("/api/boards/5/input/stream"), max_size=16 << 20) as s:
        panel.command("output.setup", 5, pattern=[1, 2, 4, 8], repetitions=500, rate=200000)
        panel.command("record.start", 5, folder="dio-record")
        panel.command("input.start", 5)
        panel.command("output.start", 5)
        check = pc.Check([{"wave": 0, "param": 0}], 1)
        began = time.monotonic()
        await pc.receive(s, check, lambda: time.monotonic() - began > 2)
        panel.command("input.stop", 5)
        panel.command("record.stop", 5)
        state = panel.get("/api/boards/5")
        await pc.receive(s, check, lambda: check.next >= state["input"]["accounting"]["read"] or
                         time.monotonic() - began > 30)
    i, o = state["input"], state["output"]
    a = i["accounting"]
    expect(a["read"] > 0 and a["lost"] == 0 and a["written"] == a["read"] and i["check"]["lost"] == 0,
           "digital input: %d values written, %d read, lost %d" % (a["written"], a["read"], a["lost"]))
    expect(check.frames == a["read"] and check.gaps == 0 and check.wrong == 0,
           "digital input stream: %d values, gaps %d, wrong %d" % (check.frames, check.gaps, check.wrong))
    # The running sequence flips bit 0 with every value and bit 1 every second one.
    e0, e1 = i["edges"][0], i["edges"][1]
    n = a["read"]
    expect(e0["edges"] == n - 1 and e0["level"] == (n - 1) & 1 and e1["edges"] == (n - 1) // 2 and
           e1["level"] == ((n - 1) >> 1) & 1, "edges of bits 0 and 1: %s %s for %d values" % (e0, e1, n))
    check_recording(state["recording"], a["read"])
    expect(o["repetitions_completed"] == 500 and o["count"] == 2000 and o["state"] == "done",
           "output: %s repetitions of 500 completed, %s values, %s" % (o["repetitions_completed"], o["count"],
                                                                       o["state"]))
    panel.command("release", 5)


def check_recording(r, read):
    """The recording of the digital input: its .npy holds every value read, and run.json says so."""
    folder = r["folder"].replace("\\", "/")
    folder = folder[2:] if folder[1:2] == ":" else folder  # Wine's Z: drive is /
    f = r["files"][0]
    values = np.load(os.path.join(folder, f["file"]))
    run = json.load(open(os.path.join(folder, "run.json")))
    expect(r["state"] == "done" and run["state"] == "done" and run["files"][0]["frames"] == read and
           f["missed"] == 0 and f["gaps"] == 0 and values.shape == (read, 1) and
           np.array_equal(values[:, 0].view(np.uint32), np.arange(read, dtype=np.uint32)),
           "the recording: %s frames in %s, %d read, missed %d" % (values.shape, f["file"], read, f["missed"]))


async def check_slow_and_dropped(panel):
    """Beside a client that must get every frame: one that stops reading, one that drops its connection."""
    panel.command("register", 2, kind="counter")
    st = panel.command("counter.setup", 2, channels=8, rate=1000000, mark_every=100000)["board"]["counter"]
    url = panel.socket_url("/api/boards/2/counter/stream")
    fast, slow_check = pc.Check(st["waves"], 8), pc.Check(st["waves"], 8)
    async with websockets.connect(url, max_size=16 << 20) as good, \
            websockets.connect(url, max_size=16 << 20, max_queue=1) as slow:
        dropped = await websockets.connect(url, max_size=16 << 20)
        panel.command("counter.start", 2)
        began = time.monotonic()
        await pc.receive(good, fast, lambda: time.monotonic() - began > 1)
        dropped.transport.abort()  # gone mid-stream, without a close
        # Pings in the middle of the stream: their pongs go out between
        # the data messages, every frame whole and in order.
        pongs = [await good.ping() for _ in range(3)]
        await pc.receive(good, fast, lambda: time.monotonic() - began > 4)
        expect(all(p.done() for p in pongs), "the pings sent mid-stream were answered")
        await pc.receive(slow, slow_check, lambda: slow_check.messages >= 3)
        panel.command("counter.stop", 2)
        state = panel.get("/api/boards/2")["counter"]
        await pc.receive(good, fast, lambda: fast.next >= state["accounting"]["read"] or time.monotonic() - began > 30)
        # What was queued for the slow one arrives; frames dropped for it
        # after its last message show in no header, so wait for quiet.
        try:
            while slow_check.next < state["accounting"]["read"]:
                slow_check.message(await asyncio.wait_for(slow.recv(), 2))
        except asyncio.TimeoutError:
            pass
    a = state["accounting"]
    expect(slow_check.gaps > 0 and slow_check.missed > 0 and slow_check.wrong == 0 and
           slow_check.frames + slow_check.missed <= a["read"],
           "the slow client got gaps reported: %d gaps, %d frames missed, %d received" % (
               slow_check.gaps, slow_check.missed, slow_check.frames))
    expect(a["lost"] == 0 and a["passed_over"] == 0 and state["check"]["lost"] == 0 and a["read"] == a["written"],
           "the acquisition lost nothing: written %d, read %d" % (a["written"], a["read"]))
    expect(st["ring"]["state"] == "empty" and state["ring"]["fill"] == 0 and state["ring"]["state"] == "empty",
           "the ring state by the library's names: %s after the set-up, %s once read out" % (
               st["ring"]["state"], state["ring"]["state"]))
    expect(fast.frames == a["read"] and fast.gaps == 0 and fast.wrong == 0,
           "the other client got every frame: %d frames, %d gaps" % (fast.frames, fast.gaps))
    q = panel.get("/api/boards/2")["events"][57]
    expect(q["arrived"] >= a["written"] // 100000 - 1 and q["newest"] and q["newest"]["message"] == 0x1151,
           "sampling-count events: %d arrived for %d frames, newest %s" % (q["arrived"], a["written"], q["newest"]))
    raw = panel.get("/api/boards/2/counter/view?columns=100&frames=100000")
    expect(raw["decimated"] and raw["columns"] == 100 and raw["frames_per_column"] == 1000 and
           raw["min"][0][0] == raw["first_frame"] * 8,
           "the decimated view: min/max of 1000 frames a column, channel 0 from frame %d" % raw["first_frame"])
    data = panel.get("/api/boards/2/counter/raw?frames=1000", raw=True)
    magic, size, stream, board, channels, count, first, missed = pc.HEADER.unpack_from(data)
    values = np.frombuffer(data, dtype="<i4", offset=size).reshape(count, channels)
    expect(magic == b"VKPF" and (stream, board, channels, count, missed) == (1, 2, 8, 1000, 0) and
           first == a["read"] - 1000 and np.array_equal(values[:, 0], np.arange(first, first + 1000) * 8),
           "the raw last stretch: frames %d..%d, channel 0 names each" % (first, first + count - 1))
    panel.command("release", 2)


def check_killed_client(panel, address):
    """A client killed with a board running: the panel releases the board."""
    holder = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--hold", address],
                              stdout=subprocess.PIPE, text=True)
    line = holder.stdout.readline().strip()
    running = [b for b in panel.get("/api/boards")["boards"] if b["board"] == 3]
    expect(line == "holding" and running and running[0]["counter"]["state"] == "running",
           "a second client runs board 3")
    holder.send_signal(signal.SIGKILL)
    holder.wait()
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and any(b["board"] == 3 for b in panel.get("/api/boards")["boards"]):
        time.sleep(0.1)
    expect(not any(b["board"] == 3 for b in panel.get("/api/boards")["boards"]),
           "the killed client's board is released")


async def hold(address):
    """The client to be killed: board 3 sampling, then nothing."""
    panel = pc.Panel(address)
    async with panel.open_session():
        panel.command("register", 3, kind="counter")
        panel.command("counter.setup", 3, channels=2, rate=100000)
        panel.command("counter.start", 3)
        print("holding", flush=True)
        await asyncio.sleep(3600)


# The refusal of a WebSocket's handshake: InvalidStatusCode in the
# websockets of Debian 12, InvalidStatus (with the response) in Debian 13's.
import websockets.exceptions  # noqa: E402 (a submodule the package does not load by itself)
REFUSED = tuple(getattr(websockets.exceptions, name) for name in ("InvalidStatus", "InvalidStatusCode")
                if hasattr(websockets.exceptions, name))


def refused_status(e):
    response = getattr(e, "response", None)
    return response.status_code if response is not None else e.status_code


async def run(address):
    panel, other = pc.Panel(address), pc.Panel(address)
    raw = Raw(address)
    try:
        await websockets.connect(panel.ws_base + "/api/session")
        expect(False, "a WebSocket without the token refused")
    except REFUSED as e:
        expect(refused_status(e) == 401, "a WebSocket without the token refused (401)")
    try:
        await websockets.connect(panel.socket_url("/api/session"), origin="http://attacker.example")
        expect(False, "a WebSocket from a foreign page refused")
    except REFUSED as e:
        expect(refused_status(e) == 403, "a WebSocket from a foreign page refused (403)")
    async with websockets.connect(panel.socket_url("/api/session")) as s:
        await s.send("x" * 5000)
        closed = False
        try:
            while True:
                await asyncio.wait_for(s.recv(), 10)
        except websockets.ConnectionClosed:
            closed = True
        except asyncio.TimeoutError:
            pass
        expect(closed, "a message over 4 KiB closes its socket")
    header = (pathlib.Path(__file__).resolve().parents[2] / "include" / "velkaron.h").read_text()
    version = re.search(r'#define VELKARON_VERSION_STRING "([^"]+)"', header).group(1)
    v = panel.get("/api/version")
    expect(v["api"] == "1.0" and v["library"] == version,
           "GET /api/version: API %s, library %s (the header's %s)" % (v["api"], v["library"], version))
    async with panel.open_session(), other.open_session():
        check_gate(raw, panel.session)
        check_garbage(raw, panel.session)
        check_commands(panel, other, raw)
        await check_dio(panel)
        await check_slow_and_dropped(panel)
        check_killed_client(panel, address)
    expect(panel.get("/api/boards")["boards"] == [], "no board is left registered")


def main():
    if sys.argv[1] == "--hold":
        return asyncio.run(hold(sys.argv[2]))
    asyncio.run(run(sys.argv[1]))
    print("%d checks failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
