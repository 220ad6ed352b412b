"""Checks one recording folder against the simulated boards' waves.

Usage: check_record_files.py <folder> <mode> [stdout file]
  complete     a finished recording: every file whole and consistent
  interrupted  a killed recording: each .npy loads and holds exactly the
               frames of the last checkpoint run.json names
  gaps         a finished recording with gaps: as complete, and the gaps
               exactly where the values jump
  stopped      stopped at once (a second Ctrl-C): complete up to the frames
               read, the rest of each ring counted as not drained
  write-error  ended by a write error: files valid up to the last frame

Every value of every .npy is compared with the wave the simulated board
writes (value = board frame x channels + channel + param, modulo 2^32),
with the board frame of each row taken from the gaps the recording
reports; the CSV against the .npy; run.json's accounting against both."""
import csv
import json
import sys
from pathlib import Path

import numpy as np

folder, mode = Path(sys.argv[1]), sys.argv[2]
stdout_file = Path(sys.argv[3]) if len(sys.argv) > 3 else None
problems = []


def problem(text):
    problems.append(text)


run = json.loads((folder / "run.json").read_text())
listed = set(run["files"])
present = {p.name for p in folder.iterdir()}
if present != listed:
    problem(f"folder holds {sorted(present)}, run.json lists {sorted(listed)}")

for a in run["acquisitions"]:
    name, ch = a["name"], a["channels"]
    # Mapped, and checked a slice of rows at a time: a recording may be far
    # larger than memory.
    arr = np.load(folder / a["npy"], mmap_mode="r")
    if arr.dtype != np.int32 or arr.ndim != 2 or arr.shape[1] != ch:
        problem(f"{name}: npy is {arr.dtype} {arr.shape}, expected int32 x {ch}")
        continue
    rows = arr.shape[0]
    size = (folder / a["npy"]).stat().st_size

    # The gaps: every one is a line of the events file.
    events = [json.loads(l) for l in (folder / a["events"]).read_text().splitlines()]
    gaps = [e for e in events if e["kind"] == "gap"]
    if len(gaps) != a["gap_count"]:
        problem(f"{name}: {len(gaps)} gap lines, run.json counts {a['gap_count']}")
    keys = ("file_frame", "board_frame", "frames_lost")
    if [[g[k] for k in keys] for g in a["gaps"]] != [[g[k] for k in keys] for g in gaps[:len(a["gaps"])]]:
        problem(f"{name}: run.json's gaps differ from the events file's")
    lost_sum = sum(g["frames_lost"] for g in gaps)

    # Board frame of every row: the row plus every frame lost before it.
    before = 0
    for g in gaps:
        if g["board_frame"] != g["file_frame"] + before:
            problem(f"{name}: gap at row {g['file_frame']} names board frame {g['board_frame']}, "
                    f"expected {g['file_frame'] + before}")
        before += g["frames_lost"]
    gap_rows = np.array([g["file_frame"] for g in gaps], dtype=np.uint64)
    lost_by = np.concatenate(([0], np.cumsum([g["frames_lost"] for g in gaps], dtype=np.uint64))).astype(np.uint64)
    param = a["channel_inputs"][0]["param"]
    lanes = np.arange(ch, dtype=np.uint64)[None, :]
    bad_count, first_bad = 0, None
    step = max(1, (1 << 24) // ch)
    for lo in range(0, rows, step):
        row = np.arange(lo, min(rows, lo + step), dtype=np.uint64)
        board = row + lost_by[np.searchsorted(gap_rows, row, side="right")]
        want = (board[:, None] * np.uint64(ch) + lanes + np.uint64(param)) % np.uint64(1 << 32)
        got = np.asarray(arr[lo:lo + len(row)]).view(np.uint32).astype(np.uint64)
        bad = np.nonzero(got != want)
        if len(bad[0]):
            if first_bad is None:
                r, c = bad[0][0], bad[1][0]
                first_bad = (lo + r, c, got[r, c], want[r, c])
            bad_count += len(bad[0])
    if bad_count:
        r, c, g, w = first_bad
        problem(f"{name}: {bad_count} values differ from the wave; first row {r} ch {c}: {g} where {w} was due")

    if mode == "interrupted":
        last = run["checkpoints"][-1]["frames"][name] if run["checkpoints"] else 0
        if rows != last:
            problem(f"{name}: npy loads {rows} frames, the last checkpoint names {last}")
        if size < 4096 + rows * ch * 4:
            problem(f"{name}: npy has {size} bytes, less than its header names")
        continue

    if size != 4096 + rows * ch * 4:
        problem(f"{name}: npy has {size} bytes, {4096 + rows * ch * 4} expected for {rows} frames")
    if a["frames_written"] != rows:
        problem(f"{name}: run.json says {a['frames_written']} frames written, the npy holds {rows}")
    # The accounting: the driver's count = stored + lost; stored = written
    # unless a write failed.
    if a["board_frames"] != a["stored_frames"] + a["lost_frames"]:
        problem(f"{name}: board {a['board_frames']} != stored {a['stored_frames']} + lost {a['lost_frames']}")
    if a["lost_frames"] != lost_sum:
        problem(f"{name}: lost_frames {a['lost_frames']}, the gaps sum to {lost_sum}")
    # Stopped at once: what was read is in the file, the rest of the ring is
    # not drained; frames lost (a ring full at the stop) only as listed gaps.
    if mode == "stopped" and (rows + a["not_drained_frames"] != a["stored_frames"] or (a["lost_frames"] and not gaps)):
        problem(f"{name}: {rows} written + {a['not_drained_frames']} not drained != {a['stored_frames']} "
                f"stored, or {a['lost_frames']} lost in no gap")
    if mode not in ("write-error", "stopped"):
        # A ring found full at the stop keeps its frames (a gap then ends the recording).
        drained = a["not_drained_frames"] == 0 or (mode == "gaps" and rows + a["not_drained_frames"] == a["stored_frames"])
        if not drained or (mode != "gaps" and rows != a["stored_frames"]):
            problem(f"{name}: {rows} frames written of {a['stored_frames']} stored "
                    f"({a['not_drained_frames']} not drained)")
        if mode == "complete" and (a["lost_frames"] or gaps):
            problem(f"{name}: lost {a['lost_frames']} in {len(gaps)} gaps")
        if mode == "gaps" and not gaps:
            problem(f"{name}: no gap recorded")
        stops = [e for e in events if e["kind"] == "sampling_stop"]
        # Every gap stops the board, the last stop is the recording's end.
        if a["kind"] == "counter sampling" and (len(stops) - len(gaps) not in (0, 1) or
                                                 stops[-1]["board_frame"] != a["board_frames"]):
            problem(f"{name}: sampling-stop events {stops} do not report the board's {a['board_frames']} frames")

    if a["csv"]:
        every = a["csv_every"]
        with open(folder / a["csv"], newline="") as f:
            table = list(csv.reader(f))
        if table[0] != ["frame"] + [f"ch{c}" for c in range(ch)]:
            problem(f"{name}: CSV header row {table[0]}")
        body = np.array([[int(v) for v in r] for r in table[1:]], dtype=np.int64).reshape(-1, ch + 1)
        idx = np.arange(0, rows, every)
        if body.shape[0] != len(idx) or not (body[:, 0] == idx).all() or not (body[:, 1:] == arr[idx]).all():
            problem(f"{name}: CSV holds {body.shape[0]} rows, not the npy's rows 0, {every}, ... ({len(idx)})")

if mode != "interrupted":
    if run["lost_frames"] != sum(a["lost_frames"] for a in run["acquisitions"]):
        problem("run.json's lost_frames is not the sum of the acquisitions'")
    if not run["end_time_utc"] or run["exit_code"] is None:
        problem("run.json has no end time or exit code")

if stdout_file:
    for n, line in enumerate(stdout_file.read_text().splitlines(), 1):
        if len(line) > 79:
            problem(f"stdout line {n} has {len(line)} columns: {line!r}")
    if b"\r\n" in stdout_file.read_bytes():
        problem("redirected stdout has CRLF line ends")

for p in problems:
    print("FAIL:", p)
sys.exit(1 if problems else 0)
