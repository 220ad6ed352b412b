#!/usr/bin/env bash
# The benchmark command: builds the benchmark program, runs it under Wine
# three times (each run writes build/bench-runs/run-N.json and .log), and
# writes min / median / max of every figure to build/bench.json (or the
# FILE.json given) and the Markdown table to build/bench-table.md. Prints a
# summary within 80 columns, what bounds each median that misses its
# target, and a closing verdict line ("N of M targets met").
#   bench.sh [--quick] [--runs N] [--only GROUPS] [--docs] [FILE.json]
#   --quick      one short run (shorter windows and trials), for development
#   --runs N     N runs instead of three
#   --only G,H   only these groups of the program (copy, acquisition, events,
#                set-up, lossless, boards, record, tap)
#   --docs       also put the table into docs/benchmark.md
# Exit code: 0 every target met, 3 a median missed its target, 1 the build
# or a run failed, 2 bad options.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELKARON_BUILD:-$root/build}"
runs=3
quick=()
docs=0
summary="$build/bench.json"
usage() { echo "usage: bench.sh [--quick] [--runs N] [--only GROUPS] [--docs] [FILE.json]" >&2; exit 2; }
only=()
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=(--quick); runs=1 ;;
    --runs)
      [ $# -ge 2 ] && [[ "$2" =~ ^[1-9][0-9]*$ ]] || usage
      runs="$2"; shift ;;
    --only)
      [ $# -ge 2 ] && [[ "$2" =~ ^[a-z,-]+$ ]] || usage
      only=(--only "$2"); shift ;;
    --docs | --readme) docs=1 ;;
    -*) usage ;;
    *) summary="$(realpath -m "$1")" ;;
  esac
  shift
done
bash "$root/scripts/configure.sh" --target velkaron_bench
mkdir -p "$build/bench-runs"
rm -f "$build"/bench-runs/run-*.json "$build"/bench-runs/run-*.log
cores="$(nproc)"
load() { cut -d' ' -f1 /proc/loadavg; }
loads=("$(load)")
files=()
for n in $(seq 1 "$runs"); do
  json="$build/bench-runs/run-$n.json"
  echo "run $n of $runs (load average $(load) on $cores cores)"
  json_win="$(realpath -m "$json")"
  set +e
  bash "$root/scripts/wine-run.sh" "$build/bin/velkaron_bench.exe" ${quick[@]+"${quick[@]}"} ${only[@]+"${only[@]}"} \
    --json "Z:${json_win//\//\\}" | tee "$build/bench-runs/run-$n.log"
  rc=${PIPESTATUS[0]}
  set -e
  loads+=("$(load)")
  # 3: the run missed a target, which the verdict below weighs.
  if [ "$rc" -ne 0 ] && [ "$rc" -ne 3 ]; then echo "run $n failed (exit code $rc)" >&2; exit 1; fi
  [ -s "$json" ] || { echo "run $n wrote no figures" >&2; exit 1; }
  files+=("$json")
done
BENCH_LOADS="${loads[*]}" BENCH_CORES="$cores" \
  python3 "$root/scripts/bench_table.py" summary "$summary" "${files[@]}"
python3 "$root/scripts/bench_table.py" table "$summary" >"$build/bench-table.md"
if [ "$docs" = 1 ]; then
  python3 "$root/scripts/bench_table.py" docs "$summary" "$root/docs/benchmark.md"
  echo "docs/benchmark.md table updated"
fi
echo "figures in $summary"
echo "table in $build/bench-table.md"
# Notes that explain a miss: a quick run, or a machine busy with other work
# (its load average during the runs, the spread of the speed canary).
notes=()
if [ ${#quick[@]} -gt 0 ]; then
  notes+=("note: --quick run: shorter windows and one trial a rate; the")
  notes+=("      targets are set for full runs")
fi
busy="$(python3 - "$cores" "${loads[@]}" -- "${files[@]}" <<'EOF'
import json, sys
args = sys.argv[1:]
cores = int(args[0])
split = args.index("--")
loads = [float(x) for x in args[1:split]]
canaries = []
for path in args[split + 1:]:
    run = json.load(open(path))
    canaries += [run[k] / 1e6 for k in ("cpu_canary_ns", "cpu_canary_end_ns") if k in run]
spread = max(canaries) / min(canaries) if canaries else 1
if max(loads) > cores / 4 or spread > 1.1:
    print("note: the machine was busy (load average {:.1f} to {:.1f} on {} cores,".format(
        min(loads), max(loads), cores))
    print("      canary {:.1f} to {:.1f} ms): a miss may be the machine's".format(min(canaries), max(canaries)))
EOF
)"
if [ -n "$busy" ]; then
  while IFS= read -r line; do notes+=("$line"); done <<<"$busy"
fi
set +e
python3 "$root/scripts/bench_table.py" console "$summary" ${notes[@]+"${notes[@]}"}
rc=$?
set -e
exit "$rc"
