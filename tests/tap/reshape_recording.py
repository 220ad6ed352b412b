#!/usr/bin/env python3
"""Reshapes a tap recording into one a host could have left: the counter
driver's calls after call LATE begun and ended SECONDS later (the host
waited there), and every record after counter call CUT dropped with the end
records (the process ended there). Check sums are made right.
Usage: reshape_recording.py IN OUT LATE SECONDS CUT"""
import struct
import sys
import zlib

COUNTER, STREAM, CALL = 1, 1, 2


def records(data):
    at = 0
    while at < len(data):
        _, kind, driver, flags, length = struct.unpack_from("<IBBHI", data, at)
        yield kind, driver, flags, bytearray(data[at + 12:at + 12 + length])
        at += 12 + length + 4


def record(kind, driver, flags, payload):
    """One record's bytes, its check sum made right."""
    header = struct.pack("<IBBHI", 0x50415456, kind, driver, flags, len(payload))
    return header + payload + struct.pack("<I", zlib.crc32(header + bytes(payload)))


def main():
    source, target, late, seconds, cut = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:])
    out = bytearray()
    shift = 0
    for kind, driver, flags, payload in records(open(source, "rb").read()):
        if driver == COUNTER and kind == STREAM:
            shift = seconds * struct.unpack_from("<Q", payload, 16)[0]
        if driver == COUNTER and kind == CALL:
            seq, inputs, outputs = struct.unpack_from("<I", payload)[0], payload[10], payload[11]
            if seq > cut:
                break
            ticks = 18 + 8 * (inputs + outputs) + 6
            if seq > late:
                start, end = struct.unpack_from("<QQ", payload, ticks)
                struct.pack_into("<QQ", payload, ticks, start + shift, end + shift)
        out += record(kind, driver, flags, payload)
    open(target, "wb").write(out)


if __name__ == "__main__":
    main()
