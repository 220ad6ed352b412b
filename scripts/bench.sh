#!/usr/bin/env bash
# The benchmark command: builds and runs the benchmark program under Wine and
# writes its figures to build/bench.json (or the file given).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELKARON_BUILD:-$root/build}"
json="${1:-$build/bench.json}"
bash "$root/scripts/configure.sh" --target velkaron_bench
json_win="$(realpath -m "$json")"
bash "$root/scripts/wine-run.sh" "$build/bin/velkaron_bench.exe" --json "Z:${json_win//\//\\}"
echo "figures written to $json"
