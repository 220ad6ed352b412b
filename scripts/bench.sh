#!/usr/bin/env bash
# The benchmark command: builds the benchmark program, runs it under Wine
# three times (each run writes build/bench-runs/run-N.json), and writes min /
# median / max of every figure to build/bench.json (or the FILE.json given)
# and the table to build/bench-table.md.
#   bench.sh [--quick] [--runs N] [--readme] [FILE.json]
#   --quick      one short run (shorter windows and trials), for development
#   --runs N     N runs instead of three
#   --readme     also put the table into docs/benchmark.md
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELKARON_BUILD:-$root/build}"
runs=3
quick=()
readme=0
summary="$build/bench.json"
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=(--quick); runs=1 ;;
    --runs) runs="$2"; shift ;;
    --readme) readme=1 ;;
    -*) echo "usage: bench.sh [--quick] [--runs N] [--readme] [FILE.json]" >&2; exit 2 ;;
    *) summary="$(realpath -m "$1")" ;;
  esac
  shift
done
bash "$root/scripts/configure.sh" --target velkaron_bench
mkdir -p "$build/bench-runs"
rm -f "$build"/bench-runs/run-*.json
files=()
for n in $(seq 1 "$runs"); do
  json="$build/bench-runs/run-$n.json"
  echo "run $n of $runs"
  json_win="$(realpath -m "$json")"
  bash "$root/scripts/wine-run.sh" "$build/bin/velkaron_bench.exe" ${quick[@]+"${quick[@]}"} \
    --json "Z:${json_win//\//\\}" | tee "$build/bench-runs/run-$n.log"
  [ -s "$json" ] || { echo "run $n wrote no figures" >&2; exit 1; }
  files+=("$json")
done
python3 "$root/scripts/bench_table.py" summary "$summary" "${files[@]}"
python3 "$root/scripts/bench_table.py" table "$summary" >"$build/bench-table.md"
cat "$build/bench-table.md"
if [ "$readme" = 1 ]; then
  python3 "$root/scripts/bench_table.py" readme "$summary" "$root/docs/benchmark.md"
  echo "docs/benchmark.md table updated"
fi
echo "figures written to $build/bench.json (runs in $build/bench-runs)"
