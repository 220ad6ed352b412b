#!/usr/bin/env python3
"""Reads a driver tap recording (docs/tap-format.md) without replaying it.

  tap_info.py list FILE      one entry per call and notification, in order
  tap_info.py command FILE   the recorded host's command line
An entry wider than 79 columns goes on in lines indented by two spaces
(joined back with one space, it is the entry whole).
Exit 0; 1 when the file is not a whole recording (the reason on stderr:
cut, damaged, a stream without its end record, a record of a type format
version 1 does not have), after listing what could be read; 2 for bad
usage."""
import os
import struct
import sys
import textwrap
import zlib

MAGIC = 0x50415456
OPS = {1: "CntSamplingSetBuffer", 2: "CntSamplingStart", 3: "CntSamplingStop",
       4: "CntGetSamplingWritePointer", 5: "CntNotifyCountUp", 6: "CntNotifyCounterError",
       7: "CntNotifyCarryBorrow", 8: "CntNotifyTimer", 9: "CntNotifySamplingStop",
       10: "CntNotifySamplingCount", 11: "CntGetSamplingStatus", 12: "CntGetSamplingCount",
       101: "DioDmSetBuffer", 102: "DioDmSetStopNumber", 103: "DioDmSetStopTrigger",
       104: "DioDmTransferStart", 105: "DioDmTransferStop", 106: "DioDmGetWritePointer",
       107: "DioNotifyEdge", 108: "DioNotifyTransfer", 109: "DioNotifyCount"}
DRIVERS = {1: "counter", 2: "dio"}
WIDTH = 79  # an 80-column terminal never wraps a line


def wrapped(text):
    """`text` within WIDTH columns, broken at spaces, later lines indented
    by two; a word wider than a line (a long path) stands whole on its own."""
    return textwrap.fill(text, WIDTH, subsequent_indent="  ", break_long_words=False,
                         break_on_hyphens=False)


def warn(text):
    print(wrapped(text), file=sys.stderr)


def records(data):
    """(byte offset, type, driver, payload) of each record whose check sum is right."""
    at = 0
    if len(data) < 12 or struct.unpack_from("<I", data, 0)[0] != MAGIC:
        raise ValueError("not a tap recording")
    while at < len(data):
        if len(data) - at < 12:
            raise ValueError(f"truncated at byte {at}")
        magic, kind, driver, _, length = struct.unpack_from("<IBBHI", data, at)
        if magic != MAGIC:
            raise ValueError(f"damaged: no record starts at byte {at}")
        end = at + 12 + length
        if end + 4 > len(data):
            raise ValueError(f"truncated inside the record at byte {at}")
        (crc,) = struct.unpack_from("<I", data, end)
        if zlib.crc32(data[at:end]) != crc:
            raise ValueError(f"damaged record at byte {at}")
        if driver not in DRIVERS:
            raise ValueError(f"damaged: unknown driver {driver} in the record at byte {at}")
        yield at, kind, driver, data[at + 12:end]
        at = end + 4


def call_line(driver, p):
    seq, op, ident, direction, nin, nout, ptrs, _, result = struct.unpack_from("<IHhhBBBBi", p, 0)
    at = 18
    ins = struct.unpack_from(f"<{nin}q", p, at)
    at += 8 * nin
    outs = struct.unpack_from(f"<{nout}q", p, at)
    at += 8 * nout
    slot, thread, start, end, nstretch = struct.unpack_from("<HIQQI", p, at)
    at += 26
    values = 0
    for _ in range(nstretch):
        offset, count, stride, nbytes = struct.unpack_from("<IIII", p, at)
        at += 16 + nbytes
        values += count
    text = f"{DRIVERS[driver]} call {seq}: {OPS.get(op, op)}(id {ident}"
    if op > 100:
        text += f", direction {direction}"
    text += "".join(f", {v}" for v in ins) + ")"
    if nout:
        text += " answering " + " ".join(str(v) for v in outs)
    text += f" -> {result}"
    if values:
        text += f" [{values} values written]"
    return text + f" on thread {thread}"


def stream_line(driver, p):
    at = 32
    (n,) = struct.unpack_from("<H", p, at)
    real = p[at + 2:at + 2 + n].decode("utf-8", "replace")
    at += 2 + n
    (n,) = struct.unpack_from("<H", p, at)
    command = p[at + 2:at + 2 + n].decode("utf-8", "replace")
    return command, f"{DRIVERS[driver]} stream: real driver {real}; host {command}"


def listing(data, out):
    """Appends a line per record to `out`; returns what makes the file not a
    whole recording (empty when it is one)."""
    streams, ended, problems = [], set(), []
    try:
        for at, kind, driver, p in records(data):
            name = DRIVERS[driver]
            if kind == 1:
                streams.append(driver)
                out.append(stream_line(driver, p)[1])
            elif kind == 2:
                out.append(call_line(driver, p))
            elif kind == 3:
                after, slot, sent, _, msg, wp, lp = struct.unpack_from("<IHBBIQQ", p, 0)
                how = "sent" if sent else "posted"
                out.append(f"{name} notification after call {after}: {msg:#x} "
                           f"wparam {wp:#x} lparam {lp:#x} ({how}, window {slot})")
            elif kind == 4:
                calls, notes = struct.unpack_from("<II", p, 0)
                ended.add(driver)
                out.append(f"{name} end: {calls} calls, {notes} notifications")
            else:
                out.append(f"{name} record of unknown type {kind} at byte {at}, {len(p)} bytes: not read")
                problems.append(f"unknown record type {kind} at byte {at} (format version 1 has types 1 to 4)")
    except (ValueError, struct.error) as e:
        problems.append(str(e))
    problems += [f"incomplete: the {DRIVERS[d]} driver's recording has no end record"
                 for d in streams if d not in ended]
    return problems


def main(argv):
    if len(argv) != 3 or argv[1] not in ("list", "command"):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        with open(argv[2], "rb") as f:
            data = f.read()
        if argv[1] == "command":
            for _, kind, driver, p in records(data):
                if kind == 1:
                    print(stream_line(driver, p)[0])
                    return 0
            raise ValueError("no stream record")
    except (OSError, ValueError, struct.error) as e:
        warn(f"tap_info: {argv[2]}: {e}")
        return 1
    out = []
    problems = listing(data, out)
    try:
        if out:
            print("\n".join(wrapped(line) for line in out), flush=True)
    except BrokenPipeError:
        # A reader that stopped early (head, grep -q) is not an error here.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
    for problem in problems:
        warn(f"tap_info: {argv[2]}: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
