"""Checks one demo run: every stdout line fits 79 columns, and the output
folder holds a plain CSV, an .npy of every frame, a JSON sidecar and an SVG
that agree with each other.

Usage: check_demo_files.py <stdout file> <output folder> <csv every>"""
import csv
import json
import struct
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

out_file, folder, every = Path(sys.argv[1]), Path(sys.argv[2]), int(sys.argv[3])
problems = []

for n, line in enumerate(out_file.read_text().splitlines(), 1):
    if len(line) > 79:
        problems.append(f"stdout line {n} has {len(line)} columns: {line!r}")
if b"\r\n" in out_file.read_bytes():
    problems.append("redirected stdout has CRLF line ends")

meta = json.loads((folder / "counter.json").read_text())
channels, frames = meta["channels"], meta["frames"]
if meta["csv_every"] != every:
    problems.append(f"sidecar says csv_every {meta['csv_every']}, the run asked {every}")
for key in ("rate_frames_per_s", "start_time_utc", "ring_frames", "policy", "events"):
    if key not in meta:
        problems.append(f"sidecar lacks {key}")
for c in meta["channel_inputs"]:
    if not c.get("param_meaning"):
        problems.append(f"channel {c['channel']}: the sidecar does not say what param {c['param']} means")
# The folder holds this run's files and nothing of an earlier run (the
# checks' own renderings aside).
present = {p.name for p in folder.iterdir() if p.suffix not in (".png", ".err")}
if present != set(meta["files"]):
    problems.append(f"folder holds {sorted(present)}, the sidecar lists {sorted(meta['files'])}")
stops = [e for e in meta["events"] if e["kind"] == "sampling_stop"]
if len(stops) != 1 or stops[0]["frame"] != frames:
    problems.append(f"sidecar's stop event {stops} does not report the {frames} frames")

# .npy, version 1.0: magic, header length, a dict literal, then int32 data.
raw = (folder / meta["npy"]).read_bytes()
if raw[:8] != b"\x93NUMPY\x01\x00":
    problems.append("counter.npy does not start with the NumPy magic")
hlen = struct.unpack("<H", raw[8:10])[0]
header = eval(raw[10:10 + hlen].decode("latin1"), {"__builtins__": {}})
start = 10 + hlen
if start % 4096:
    problems.append(f"npy data starts at {start}, not at the reserved 4096 bytes")
if header != {"descr": "<i4", "fortran_order": False, "shape": (frames, channels)}:
    problems.append(f"npy header {header}, expected {frames} x {channels} int32")
data = raw[start:]
if len(data) != frames * channels * 4:
    problems.append(f"npy holds {len(data)} bytes, expected {frames * channels * 4}")
values = struct.unpack(f"<{len(data) // 4}i", data)
rows_npy = [values[i * channels:(i + 1) * channels] for i in range(len(values) // channels)]
if any(b[0] <= a[0] for a, b in zip(rows_npy, rows_npy[1:])):
    problems.append("npy channel 0 (a pulse count over one a frame) does not grow every frame")

# The CSV: a header row first, then one row in `every` frames.
csv_name = "counter.csv" if every == 1 else f"counter_every{every}.csv"
if meta["csv"] != csv_name:
    problems.append(f"sidecar names the CSV {meta['csv']}, expected {csv_name}")
with open(folder / csv_name, newline="") as f:
    rows = list(csv.reader(f))
if rows[0] != ["frame"] + [f"ch{c}" for c in range(channels)]:
    problems.append(f"CSV header row is {rows[0]}")
body = [[int(v) for v in r] for r in rows[1:]]
want = [[f] + list(rows_npy[f]) for f in range(0, frames, every)]
if body != want:
    problems.append(f"CSV has {len(body)} rows, not the {len(want)} frames of the npy, one in {every}")

svg = ET.parse(folder / "counter.svg").getroot()
texts = " ".join(t.text or "" for t in svg.iter("{http://www.w3.org/2000/svg}text"))
for want_text in ("count rate", "input bits", "output bits", "sampling stop"):
    if want_text not in texts:
        problems.append(f"the plot has no '{want_text}'")

for p in problems:
    print("FAIL:", p)
sys.exit(1 if problems else 0)
