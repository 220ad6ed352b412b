#!/usr/bin/env python3
"""Reshapes a tap recording so that a query of another thread stands right
after the counter driver's first successful stop, ahead of the stopping
thread's own next call (its last position query, as a loaded machine may
order them): the first such query recorded after the stop, else the last
one before it. Calls are numbered anew, and each notification waits for
the calls it waited for that still stand before all the others; check sums
are made right.
Usage: query_after_stop.py IN OUT"""
import struct
import sys

from reshape_recording import CALL, COUNTER, record, records

NOTE, STOP, QUERIES = 3, 3, (4, 11, 12)


def fields(payload):
    """A call's operation, result, thread and where its ticks are."""
    at = 18 + 8 * (payload[10] + payload[11])
    op, = struct.unpack_from("<H", payload, 4)
    result, = struct.unpack_from("<i", payload, 14)
    thread, = struct.unpack_from("<I", payload, at + 2)
    return op, result, thread, at + 6


def main():
    source, target = sys.argv[1], sys.argv[2]
    recs = list(records(open(source, "rb").read()))
    calls = [i for i, (kind, driver, _, _) in enumerate(recs) if driver == COUNTER and kind == CALL]
    info = {i: fields(recs[i][3]) for i in calls}
    stop = next((i for i in calls if info[i][0] == STOP and info[i][1] == 0), None)
    if stop is None:
        sys.exit("no successful counter stop")
    other = [i for i in calls if info[i][0] in QUERIES and info[i][2] != info[stop][2]]
    after = [i for i in other if i > stop]
    before = [i for i in other if i < stop]
    if not after and not before:
        sys.exit("no query of another thread")
    moved = after[0] if after else before[-1]
    payload = recs[moved][3]
    end, = struct.unpack_from("<Q", recs[stop][3], info[stop][3] + 8)
    struct.pack_into("<QQ", payload, info[moved][3], end, end)
    entry = recs.pop(moved)
    recs.insert(stop + 1 if moved > stop else stop, entry)
    order = [struct.unpack_from("<I", p)[0] for kind, driver, _, p in recs
             if driver == COUNTER and kind == CALL]
    out = bytearray()
    seq = 0
    for kind, driver, flags, p in recs:
        if driver == COUNTER and kind == CALL:
            seq += 1
            struct.pack_into("<I", p, 0, seq)
        if driver == COUNTER and kind == NOTE:
            after, = struct.unpack_from("<I", p)
            kept = next((j for j, old in enumerate(order) if old > after), len(order))
            struct.pack_into("<I", p, 0, kept)
        out += record(kind, driver, flags, p)
    open(target, "wb").write(out)


if __name__ == "__main__":
    main()
