#!/usr/bin/env python3
"""Compares the files a host wrote where it was recorded with those it wrote
in the replay: the same .npy and .csv files byte for byte, and the same
JSON and JSON-lines files once the fields the host fills from its own
clock are left out (times, durations, clock readings, its command line,
what an event found stored when the host took it, and the demo's timer
events' frame: the frames read when the event was taken), and its lists of
events (a JSON-lines file, or a JSON list named events) taken as sets:
events of two queues that came at one moment are taken in either order.
Exit 0 when they agree, 1 naming each difference.
Usage: check_replayed_files.py RECORDED_DIR REPLAYED_DIR"""
import json
import pathlib
import sys

HOST_CLOCK = {"start_time_utc", "end_time_utc", "seconds_sampled", "seconds_recorded", "command",
              "t", "utc", "counter", "stored_when_taken"}


def as_set(events):
    return sorted(events, key=lambda e: json.dumps(e, sort_keys=True))


def without_clock(value):
    if isinstance(value, dict):
        kept = {k: without_clock(v) for k, v in value.items()
                if k not in HOST_CLOCK and not (k == "frame" and value.get("kind") == "timer")}
        if isinstance(kept.get("events"), list):
            kept["events"] = as_set(kept["events"])
        return kept
    if isinstance(value, list):
        return [without_clock(v) for v in value]
    return value


def contents(path):
    if path.suffix in (".npy", ".csv"):
        return path.read_bytes()
    if path.suffix == ".json":
        return without_clock(json.loads(path.read_text(encoding="utf-8")))
    if path.suffix == ".jsonl":
        return as_set([without_clock(json.loads(line)) for line in path.read_text(encoding="utf-8").splitlines()])
    return None


def main(recorded, replayed):
    recorded, replayed = pathlib.Path(recorded), pathlib.Path(replayed)
    names = sorted(p.name for p in recorded.iterdir() if contents(p) is not None)
    problems = []
    if not any(n.endswith(".npy") for n in names):
        problems.append(f"{recorded} holds no .npy file")
    for name in names:
        other = replayed / name
        if not other.exists():
            problems.append(f"{name}: not written by the replay")
        elif contents(recorded / name) != contents(other):
            problems.append(f"{name}: differs")
    for p in replayed.iterdir():
        if contents(p) is not None and p.name not in names:
            problems.append(f"{p.name}: written by the replay only")
    for p in problems:
        print(f"replayed files: {p}")
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__.splitlines()[-1], file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
