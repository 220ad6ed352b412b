#!/usr/bin/env bash
# The native lane: builds tests/native for the host with AddressSanitizer and
# UndefinedBehaviorSanitizer into ./build-native (or $VELKARON_NATIVE_BUILD),
# runs the property tests and the acquisition race test, then the ring fuzzer
# for a bounded run from the seed corpus; then builds the race test again
# with ThreadSanitizer (into the same path with -tsan) and runs it. Exits
# non-zero on any failure or sanitizer report.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELKARON_NATIVE_BUILD:-$root/build-native}"
runs="${VELKARON_FUZZ_RUNS:-100000}"
bash "$root/scripts/bootstrap.sh" --check

jobs="$(nproc)"
if [ "$jobs" -gt 6 ]; then jobs=6; fi
for sanitizer in address thread; do
  dir="$build"
  if [ "$sanitizer" = thread ]; then dir="$build-tsan"; fi
  # A tree configured from another source folder (tests/native, before the
  # native lane was built from the top level) is made again.
  if [ -f "$dir/CMakeCache.txt" ] &&
     ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  cmake -S "$root" -B "$dir" -DVELKARON_NATIVE_LANE=ON -DCMAKE_BUILD_TYPE= -DVELKARON_SANITIZER="$sanitizer" \
    -DCMAKE_CXX_COMPILER="${VELKARON_NATIVE_CXX:-clang++}" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
done

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "native: property tests"
"$build/velkaron_native_tests" --gtest_brief=1
echo "native: acquisition race test (ASan/UBSan)"
"$build/velkaron_race_test" --gtest_brief=1

# fuzz <what> <program> <seeds folder> <max input length> <log and corpus name>:
# each run starts from the seeds alone, so it is repeatable; new inputs go
# to a corpus in the build directory, never into the seeds, and a crash
# leaves its input beside it.
fuzz() {
  local what=$1 program=$2 seeds=$3 max_len=$4 name=$5
  echo "native: $what fuzzer, $runs runs"
  local corpus="$build/${name}_corpus"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  "$build/$program" -seed=1 -runs="$runs" -max_total_time=20 -max_len="$max_len" \
    -artifact_prefix="$build/$name-" -print_final_stats=1 \
    "$corpus" "$root/tests/native/$seeds" >"$build/$name.log" 2>&1 || {
    tail -n 40 "$build/$name.log" >&2
    echo "native: $what fuzzer failed (log: $build/$name.log)" >&2
    exit 1
  }
  grep -E '^(Done|stat::number_of_executed_units)' "$build/$name.log" || true
}
fuzz ring velkaron_ring_fuzz fuzz_seeds 256 fuzz
fuzz "panel command" velkaron_panel_fuzz panel_fuzz_seeds 1024 panel_fuzz
# The same race test under ThreadSanitizer: any report fails the lane.
echo "native: acquisition race test (ThreadSanitizer)"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" "$build-tsan/velkaron_race_test" --gtest_brief=1
echo "native: all passed"
