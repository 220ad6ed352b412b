#!/usr/bin/env python3
"""Summarises benchmark runs: reads the JSON of one or more runs of
velkaron_bench, writes min / median / max of every figure (with its target
and how many runs met it) as JSON, renders the table of docs/benchmark.md
from that summary, and prints the console summary with the verdict.

  bench_table.py summary OUT.json RUN.json...     min/median/max of the runs
  bench_table.py table SUMMARY.json               the table, as Markdown
  bench_table.py docs SUMMARY.json FILE.md        the table into FILE.md
  bench_table.py console SUMMARY.json [NOTE...]   80 columns and the verdict;
                                                  exit code 3 when a median
                                                  misses its target
"""
import json
import os
import statistics
import sys

# What each figure measures, in the order of the table; figures not listed
# here are appended at the end under their key.
DESCRIPTIONS = [
    ("cpu_canary_ns", "fixed integer loop at the start of the run (the machine's speed)"),
    ("cpu_canary_end_ns", "the same loop at the end of the run"),
    ("memcpy_gbps_64k", "memcpy, 64 KiB, warm"),
    ("memcpy_gbps_4m", "memcpy, 4 MiB, warm"),
    ("memcpy_gbps_64m", "memcpy, 64 MiB"),
    ("best_copy_gbps_64m", "best of memcpy, rep movsb, non-temporal stores at 64 MiB"),
    ("copy_worst_vs_memcpy_64k", "library copy vs memcpy at the same placement, 64 KiB, worst placement"),
    ("copy_worst_vs_memcpy_4m", "the same, 4 MiB"),
    ("copy_worst_vs_memcpy_64m", "the same, 64 MiB"),
    ("copy_worst_vs_memcpy", "the same, worst over all sizes, 1/3/8 channels, dst offsets 0-63, 79 distances"),
    ("copy_worst_at", "where the worst placement was (size, channels, dst offset, distance, method, library/memcpy GB/s)"),
    ("copy_worst_memcpy_vs_memcpy", "the worst ratio where the library calls memcpy itself: the measurement's own spread"),
    ("transfer_vs_samecopy_1ch", "ring copy of 4 MiB in two pieces vs memcpy of the same pieces, 1 channel"),
    ("transfer_vs_samecopy_3ch", "the same, 3 channels"),
    ("transfer_vs_samecopy_8ch", "the same, 8 channels"),
    ("readout_vs_samecopy_1ch", "readout of 4 MiB in two pieces vs memcpy of the same pieces, 1 channel"),
    ("readout_vs_samecopy_3ch", "the same, 3 channels"),
    ("readout_vs_samecopy_8ch", "the same, 8 channels"),
    ("transfer_stream_gbps_320k", "streaming transfer, 8 channels, 320 KB batches, 60 MiB driver buffer to 64 MiB ring"),
    ("transfer_stream_best_gbps_320k", "the best plain copy of the same batches"),
    ("transfer_stream_320k_vs_best", "library / best plain copy"),
    ("transfer_stream_gbps_3m2", "streaming transfer, 3.2 MB batches"),
    ("transfer_stream_best_gbps_3m2", "the best plain copy of the same batches"),
    ("transfer_stream_3m2_vs_best", "library / best plain copy"),
    ("readout_stream_gbps_320k", "streaming readout and the host's pass, 320 KB batches from the 64 MiB ring"),
    ("readout_stream_best_gbps_320k", "the best plain copy of the same batches"),
    ("readout_stream_320k_vs_best", "library / best plain copy"),
    ("readout_stream_gbps_3m2", "streaming readout and the host's pass, 3.2 MB batches"),
    ("readout_stream_best_gbps_3m2", "the best plain copy of the same batches"),
    ("readout_stream_3m2_vs_best", "library / best plain copy"),
    ("readout_1_frame_ns", "readout of 1 frame, lock included"),
    ("readout_64_frames_ns", "readout of 64 frames, lock included"),
    ("lock_srw_ns", "SRWLOCK lock/unlock (the per-board lock)"),
    ("lock_cs_ns", "CRITICAL_SECTION lock/unlock"),
    ("lock_mutex_ns", "kernel mutex wait/release"),
    ("setup_ms_per_100mib", "counter set-up (64 MiB ring touched, 60 MiB driver buffer) per 100 MiB"),
    ("poller_cpu_pct_idle", "poller CPU, set up and idle, 30 s window"),
    ("poller_cpu_pct_32MBps", "poller CPU at 1 M frames/s x 8 channels"),
    ("poller_us_per_pass_320MBps", "poller CPU a pass at 10 M frames/s x 8 channels"),
    ("poller_copy_gbps_320MBps", "the copy speed that CPU implies, an idle pass's cost taken off"),
    ("poller_cpu_bound_pct_320MBps", "the least that rate can cost: an idle pass plus the best plain copy of 3.2 MB pieces"),
    ("poller_cpu_pct_320MBps", "poller CPU at 10 M frames/s x 8 channels"),
    ("poll_period_loaded_p50_ms", "poller period at 10 M frames/s x 8, median (driver's call log)"),
    ("poll_period_loaded_p99_ms", "the same, 99th percentile"),
    ("poll_period_loaded_max_ms", "the same, maximum"),
    ("latency_oldest_ms_p50", "age of a read's oldest frame, 1 M frames/s x 8, host loop with 1 ms sleep, median"),
    ("latency_oldest_ms_p99", "the same, 99th percentile"),
    ("latency_oldest_ms_max", "the same, maximum"),
    ("latency_newest_ms_p50", "age of a read's newest frame, median"),
    ("latency_poll_period_p99_ms", "the poller's period in that run, 99th percentile (a frame waits up to one)"),
    ("latency_pass_to_read_p99_ms", "from the pass that copied a read's frames to the read's return, 99th percentile"),
    ("route_ns", "one notification through the window procedure, 0x1350 among them"),
    ("route_1350_ns", "0x1350 alone (transfer step with a driver query)"),
    ("notify_post_dispatch_us", "notification posted, peeked and dispatched, per notification in batches of 100"),
    ("getmsg_per_event_ns", "Velkaron_GetMsg per event"),
    ("lookup_full_table_ns", "board lookup with 256 boards (worse of last entry, absent id)"),
    ("setup_ms_counter_default", "counter set-up, 3 channels, 64 Ki-frame ring, 60 MiB driver buffer, median"),
    ("teardown_ms_counter_default", "its teardown, median"),
    ("setup_ms_dio_default", "digital input set-up, 1 Mi-value ring, 100 MiB driver buffer, median"),
    ("teardown_ms_dio_default", "its teardown, median"),
    ("short_acquisitions_per_s", "cycles of counter set-up, start, 100 ms of sampling, stop, read, teardown (10 at most)"),
    ("short_acquisition_extra_ms", "a cycle's time beyond its 100 ms of sampling, median"),
    ("pipeline_bound_values_per_s", "memory-traffic bound: driver writes, ring copy, reader, same buffers, unpaced"),
    ("sim_write_gbps_fresh", "simulated driver writing its 100 MiB buffer, first lap, pages not yet mapped"),
    ("sim_write_gbps_warm", "the same, second lap"),
    ("dio_lossless_cold_values_per_s", "digital input lossless for 5 s, fresh set-up per trial"),
    ("dio_lossless_warm_values_per_s", "digital input lossless for 5 s after 1 s of streaming"),
    ("dio_cold_vs_warm", "cold / warm"),
    ("dio_cold_vs_bound", "cold / memory-traffic bound"),
    ("dio_setup_ms", "digital input set-up (128 MiB ring, 100 MiB driver buffer), median"),
    ("counter8_lossless_frames_per_s", "counter, 8 channels, lossless for 5 s, fresh set-up per trial"),
    ("dio_fail_reason", "why the cold digital input's lowest failing rate failed"),
    ("dio_fail_after_s", "when, into its trial"),
    ("dio_fail_pass_gap_ms", "its longest gap between two poller passes"),
    ("dio_fail_burst_laps", "the most the driver wrote between two passes, in laps of its buffer"),
    ("dio_fail_lap_ms", "the time the driver takes to write its buffer once at that rate"),
    ("dio_warm_fail_reason", "the same for warm digital input"),
    ("dio_warm_fail_after_s", "when, into its trial"),
    ("dio_warm_fail_pass_gap_ms", "its longest gap between two poller passes"),
    ("dio_warm_fail_burst_laps", "the most the driver wrote between two passes, in laps of its buffer"),
    ("dio_warm_fail_lap_ms", "the driver's lap at that rate"),
    ("counter8_fail_reason", "the same for the 8-channel counter"),
    ("counter8_fail_after_s", "when, into its trial"),
    ("counter8_fail_pass_gap_ms", "its longest gap between two poller passes"),
    ("counter8_fail_burst_laps", "the most the driver wrote between two passes, in laps of its buffer"),
    ("counter8_fail_lap_ms", "the driver's lap at that rate"),
    ("register_ms_per_board_16", "registration (window and queues) per board, 16 boards"),
    ("register_ms_per_board_64", "the same, 64 boards"),
    ("register_ms_per_board_255", "the same, 255 boards"),
    ("setup_ms_per_board_16", "counter set-up at the default sizes per board, 16 boards"),
    ("setup_ms_per_board_64", "the same, 64 boards"),
    ("setup_ms_per_board_255", "the same, 255 boards"),
    ("idle_cpu_pct_per_board_16", "process CPU per board, 16 boards set up, started, driver idle"),
    ("idle_cpu_pct_per_board_64", "the same, 64 boards"),
    ("disk_write_buffered_mb_per_s", "plain sequential write, the recorder's 8 MiB blocks, taken in turn from a pool as large as its own, buffered, median of 3 (1 GiB each)"),
    ("disk_write_unbuffered_mb_per_s", "the same, unbuffered, aligned blocks (the recorder's path)"),
    ("disk_write_overlapped_mb_per_s", "the same, unbuffered, overlapped, 4 writes in flight"),
    ("record_lossless_mb_per_s", "recorder, digital input, highest rate recorded for 20 s with lost 0"),
    ("record_lossless_fail_reason", "why the lowest failing rate failed"),
    ("record_search_trials", "trials of the search (25 MB/s .. 3.2 GB/s down to a 3 % step)"),
    ("disk_write_mb_per_s", "plain write by the recorder's path and block to the same folder for 20 s, up to its last write's return (a trial does not wait for its files' close either), median of 3 taken before, amid and after the search"),
    ("disk_write_min_mb_per_s", "the slowest of those 3"),
    ("disk_write_max_mb_per_s", "the fastest of those 3"),
    ("disk_write_with_close_mb_per_s", "the same plain writes with their close waited for, median of 3"),
    ("disk_write_paced_mb_per_s", "highest constant rate the plain writes' own timelines carry with the recorder's ring and blocks, median of 3"),
    ("record_vs_disk", "recorder's lossless rate / plain write"),
    ("record_vs_disk_with_close", "recorder's lossless rate / plain write with its close"),
    ("record_vs_disk_paced", "recorder's lossless rate / that constant rate"),
    ("record_memory_at_10s_mib", "recorder's working set 10 s into 8 channels at 1 M frames/s"),
    ("record_rss_growth_mib", "its growth from 10 s to 60 s"),
    ("record_committed_growth_mib", "the growth of its committed private memory meanwhile"),
    ("record_cpu_pct", "recorder's process CPU from 10 s to 60 s (the simulated board's clock included)"),
    ("record_long_lost_frames", "frames lost in that 60 s recording"),
    ("loopback_mb_per_s", "plain loopback socket of the benchmark's process, messages of the panel's size (1 MiB)"),
    ("panel_stream_lossless_mb_per_s", "panel, one WebSocket client, 8 channels: highest rate of every frame for 20 s"),
    ("panel_stream_fail_reason", "why the lowest failing rate failed"),
    ("panel_stream_vs_loopback", "panel stream / plain loopback socket"),
    ("panel_cpu_pct", "panel process's CPU at 32 MB/s streamed (its simulated board's clock included)"),
    ("counter8_lossless_with_panel_frames_per_s", "counter, 8 channels, lossless while a panel streams 32 MB/s"),
    ("counter8_lossless_with_panel_vs_without", "that / counter8_lossless_frames_per_s"),
    ("tap_overhead_pct", "CPU the driver tap adds, digital input at 100 M values/s, sequence wave"),
    ("tap_overhead_pct_pulses", "the same with pulse counts (values that compress less)"),
    ("tap_recording_bytes", "size of the tap's recording of those runs"),
]

# For a figure whose median misses its target: the figures of the same run
# that show what bounds it.
BOUNDS = {
    "copy_worst_vs_memcpy": ["copy_worst_at", "copy_worst_memcpy_vs_memcpy", "copy_worst_vs_memcpy_64k", "copy_worst_vs_memcpy_4m",
                             "copy_worst_vs_memcpy_64m"],
    "transfer_stream_320k_vs_best": ["transfer_stream_gbps_320k", "transfer_stream_best_gbps_320k"],
    "transfer_stream_3m2_vs_best": ["transfer_stream_gbps_3m2", "transfer_stream_best_gbps_3m2"],
    "readout_stream_320k_vs_best": ["readout_stream_gbps_320k", "readout_stream_best_gbps_320k"],
    "readout_stream_3m2_vs_best": ["readout_stream_gbps_3m2", "readout_stream_best_gbps_3m2"],
    "poller_cpu_pct_320MBps": ["poller_cpu_bound_pct_320MBps", "poller_us_per_pass_320MBps", "poller_copy_gbps_320MBps",
                               "poller_cpu_pct_idle"],
    "latency_oldest_ms_p99": ["latency_poll_period_p99_ms", "latency_pass_to_read_p99_ms"],
    "short_acquisitions_per_s": ["short_acquisition_extra_ms", "teardown_ms_counter_default"],
    "counter8_lossless_frames_per_s": ["sim_write_gbps_fresh", "counter8_fail_reason", "counter8_fail_pass_gap_ms", "counter8_fail_lap_ms",
                                       "counter8_fail_burst_laps"],
    "dio_cold_vs_warm": ["sim_write_gbps_fresh", "sim_write_gbps_warm", "dio_fail_reason", "dio_fail_pass_gap_ms",
                         "dio_fail_lap_ms", "dio_fail_burst_laps", "dio_warm_fail_pass_gap_ms", "dio_warm_fail_lap_ms", "dio_warm_fail_burst_laps"],
    "dio_cold_vs_bound": ["pipeline_bound_values_per_s", "dio_fail_reason", "dio_fail_pass_gap_ms",
                          "dio_fail_lap_ms", "dio_fail_burst_laps"],
    "panel_stream_vs_loopback": ["panel_stream_fail_reason", "panel_stream_lossless_mb_per_s", "loopback_mb_per_s"],
    "counter8_lossless_with_panel_vs_without": ["counter8_lossless_with_panel_frames_per_s",
                                                "counter8_lossless_frames_per_s"],
    "record_vs_disk": ["disk_write_paced_mb_per_s", "record_vs_disk_paced", "disk_write_min_mb_per_s",
                       "disk_write_max_mb_per_s", "record_lossless_fail_reason"],
}


# Targets set on the ratio of two figures' medians over the runs.
RATIOS = [
    ("dio_lossless_cold_values_per_s", "dio_lossless_warm_values_per_s", 0.9),
    ("dio_lossless_cold_values_per_s", "pipeline_bound_values_per_s", 0.7),
    ("record_lossless_mb_per_s", "disk_write_mb_per_s", 0.9),
    ("panel_stream_lossless_mb_per_s", "loopback_mb_per_s", 0.7),
    ("counter8_lossless_with_panel_frames_per_s", "counter8_lossless_frames_per_s", 0.95),
]


def load(path):
    with open(path) as f:
        return json.load(f)


def summary(out_path, run_paths):
    runs = [load(p) for p in run_paths]
    keys = []
    for run in runs:
        for k in run:
            if k not in ("units", "targets") and k not in keys:
                keys.append(k)
    figures = {}
    for k in keys:
        values = [run[k] for run in runs if k in run]
        entry = {"runs": len(values)}
        if all(isinstance(v, (int, float)) for v in values):
            entry.update(min=min(values), median=statistics.median(values), max=max(values))
        else:
            entry["texts"] = sorted(set(str(v) for v in values))
        for run in runs:
            if k in run.get("units", {}):
                entry["unit"] = run["units"][k]
            if k in run.get("targets", {}):
                t = run["targets"][k]
                entry["target"] = {"op": t["op"], "value": t["value"]}
        if "target" in entry and "median" in entry:
            t = entry["target"]
            met = lambda v: {">=": v >= t["value"], "<=": v <= t["value"], "<": v < t["value"]}[t["op"]]
            entry["target"]["runs_met"] = sum(1 for v in values if met(v))
            entry["target"]["median_met"] = met(entry["median"])
        figures[k] = entry
    out = {"runs": len(runs), "figures": figures}
    # The machine's load average during the runs, as bench.sh measured it.
    loads = os.environ.get("BENCH_LOADS", "").split()
    if loads:
        out["load_average"] = [float(x) for x in loads]
        out["cores"] = int(os.environ.get("BENCH_CORES", "0"))
    with open(out_path, "w") as f:
        json.dump(out, f, indent=2)
        f.write("\n")


def fmt(v):
    if v == 0:
        return "0"
    a = abs(v)
    if a >= 1e6:
        return "{:,.0f}".format(v)
    if a >= 100:
        return "{:.0f}".format(v)
    if a >= 10:
        return "{:.1f}".format(v)
    return "{:.3g}".format(v)


def table(summary_path):
    s = load(summary_path)
    figures = s["figures"]
    order = [k for k, _ in DESCRIPTIONS if k in figures] + [k for k in figures if k not in dict(DESCRIPTIONS)]
    described = dict(DESCRIPTIONS)
    lines = []
    canary = figures.get("cpu_canary_ns")
    if canary and "median" in canary:
        lines.append("Machine yardstick `cpu_canary_ns`: median {} ns (min {}, max {}) over {} runs.".format(
            fmt(canary["median"]), fmt(canary["min"]), fmt(canary["max"]), s["runs"]))
        if s.get("load_average"):
            lines.append("Load average during the runs: {:.1f} to {:.1f} on {} cores.".format(
                min(s["load_average"]), max(s["load_average"]), s.get("cores", "?")))
        lines.append("")
    lines.append("| JSON key | What | min | median | max | unit | target | median meets it |")
    lines.append("|---|---|---|---|---|---|---|---|")
    for k in order:
        e = figures[k]
        what = described.get(k, "")
        if "texts" in e:
            lines.append("| `{}` | {} | | {} | | | | |".format(k, what, ", ".join(e["texts"])))
            continue
        target, met = "", ""
        if "target" in e:
            t = e["target"]
            target = "{} {}".format(t["op"].replace(">=", "≥").replace("<=", "≤"), fmt(t["value"]))
            met = "pass" if t["median_met"] else "**fail**"
            met += " ({}/{} runs)".format(t["runs_met"], e["runs"])
        lines.append("| `{}` | {} | {} | {} | {} | {} | {} | {} |".format(
            k, what, fmt(e["min"]), fmt(e["median"]), fmt(e["max"]), e.get("unit", ""), target, met))
    ratio_lines = []
    for num, den, at_least in RATIOS:
        if "median" in figures.get(num, {}) and figures.get(den, {}).get("median"):
            r = figures[num]["median"] / figures[den]["median"]
            ratio_lines.append("- median `{}` / median `{}` = {:.3f} (target ≥ {}: {})".format(
                num, den, r, at_least, "pass" if r >= at_least else "**fail**"))
    if ratio_lines:
        lines += ["", "Ratios of medians:", ""] + ratio_lines
    bound_lines = []
    for k, bounds in misses(figures):
        shown = ["`{}` {}".format(b, value_text(figures[b])) for b in bounds]
        bound_lines.append("- `{}` (median {}) misses its target; bounded by: {}".format(
            k, fmt(figures[k]["median"]), "; ".join(shown) if shown else "nothing measured"))
    if bound_lines:
        lines += ["", "What bounds the medians that miss their targets (medians of the same runs):", ""] + bound_lines
    return "\n".join(lines) + "\n"


def value_text(e):
    if "texts" in e:
        return ", ".join(e["texts"])
    return "{} {}".format(fmt(e["median"]), e.get("unit", "")).strip()


def misses(figures):
    """(key, [bounding keys present]) for every figure whose median misses its target."""
    out = []
    for k, e in figures.items():
        if "target" in e and not e["target"].get("median_met", True):
            out.append((k, [b for b in BOUNDS.get(k, []) if b in figures]))
    return out


def short(v):
    """A value in at most 9 columns."""
    a = abs(v)
    if a >= 1e9:
        return "{:.2f}G".format(v / 1e9)
    if a >= 1e6:
        return "{:.1f}M".format(v / 1e6)
    if a >= 1e4:
        return "{:.0f}".format(v)
    return fmt(v)


def console(summary_path, notes):
    """The summary in 80 columns, what bounds each miss, and the verdict."""
    s = load(summary_path)
    figures = s["figures"]
    row = "{:<30} {:>9} {:>9} {:>9} {:<9} {}"
    print(row.format("figure", "min", "median", "max", "target", "runs met"))
    met = total = 0
    for k in [k for k, _ in DESCRIPTIONS if k in figures] + [k for k in figures if k not in dict(DESCRIPTIONS)]:
        e = figures[k]
        if "texts" in e:
            continue
        target, mark = "", ""
        if "target" in e:
            t = e["target"]
            total += 1
            met += 1 if t["median_met"] else 0
            target = "{}{}".format(t["op"], short(t["value"]))
            mark = "{}/{}{}".format(t["runs_met"], e["runs"], "" if t["median_met"] else " FAIL")
        print(row.format(k[:30], short(e["min"]), short(e["median"]), short(e["max"]), target, mark))
    for k, bounds in misses(figures):
        print("{} misses; bounded by:".format(k))
        for b in bounds:
            print("  {} {}".format(b, value_text(figures[b]))[:80])
        if not bounds:
            print("  (no bounding figure measured)")
    for note in notes:
        print(note)
    print("{} of {} targets met (medians of {} run{})".format(met, total, s["runs"], "" if s["runs"] == 1 else "s"))
    return 0 if met == total else 3


START = "<!-- bench-table: generated by scripts/bench_table.py from the benchmark's JSON -->"
END = "<!-- bench-table end -->"


def docs(summary_path, docs_path):
    with open(docs_path) as f:
        text = f.read()
    if START not in text or END not in text:
        sys.exit("{}: no generated table markers".format(docs_path))
    head, rest = text.split(START, 1)
    _, tail = rest.split(END, 1)
    with open(docs_path, "w") as f:
        f.write(head + START + "\n" + table(summary_path) + END + tail)


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "summary":
        summary(sys.argv[2], sys.argv[3:])
    elif len(sys.argv) == 3 and sys.argv[1] == "table":
        sys.stdout.write(table(sys.argv[2]))
    elif len(sys.argv) == 4 and sys.argv[1] == "docs":
        docs(sys.argv[2], sys.argv[3])
    elif len(sys.argv) >= 3 and sys.argv[1] == "console":
        sys.exit(console(sys.argv[2], sys.argv[3:]))
    else:
        sys.exit(__doc__)
