#!/usr/bin/env bash
# The native lane: builds tests/native for the host with AddressSanitizer and
# UndefinedBehaviorSanitizer into ./build-native (or $VELKARON_NATIVE_BUILD),
# runs the property tests and the acquisition race test, then the ring fuzzer
# and the replay fuzzer for a bounded run each from their seed corpus; then
# builds the race test again with ThreadSanitizer (into the same path with
# -tsan) and runs it. Exits non-zero on any failure or sanitizer report.
#   native-tests.sh --replay-fuzz SECONDS: builds and runs the replay fuzzer
#   alone, for that long (scripts/soak.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELKARON_NATIVE_BUILD:-$root/build-native}"
runs="${VELKARON_FUZZ_RUNS:-100000}"
replayOnly=""
if [ "${1:-}" = --replay-fuzz ]; then
  case "${2:-}" in
    ''|*[!0-9]*) echo "usage: native-tests.sh [--replay-fuzz SECONDS]" >&2; exit 2 ;;
  esac
  replayOnly=$2
fi
bash "$root/scripts/bootstrap.sh" --check

jobs="$(nproc)"
if [ "$jobs" -gt 6 ]; then jobs=6; fi
sanitizers="address thread"
[ -z "$replayOnly" ] || sanitizers=address
for sanitizer in $sanitizers; do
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

# The replay fuzzer: tap recordings through the reader and the replay's
# set-up. Its corpus starts from the committed real recordings and the
# fixtures (every file a crash was found with), with the recordings the tap
# test of the cross build made when $VELKARON_TAP_RECORDINGS names its
# folder. A crash leaves its input in the build as replay-crash-*: it
# belongs in tests/native/replay_fixtures.
# fuzz <what> <program> <max input length> <seconds> <runs (-1: none)> <name>
#      <seed folders...>: runs from "$build/<name>_corpus" (made beforehand)
# and the seeds, so a run is repeatable; new inputs go to that corpus in the
# build directory, never into the seeds, and a crash leaves its input
# beside it ("$build/<name>-..."); the log is "$build/<name>.log".
fuzz() {
  local what=$1 program=$2 max_len=$3 seconds=$4 count=$5 name=$6
  shift 6
  local bound="$count runs or $seconds s"
  [ "$count" != -1 ] || bound="$seconds s"
  echo "native: $what fuzzer, $bound"
  "$build/$program" -seed=1 -runs="$count" -max_total_time="$seconds" -max_len="$max_len" \
    -artifact_prefix="$build/$name-" -print_final_stats=1 \
    "$build/${name}_corpus" "$@" >"$build/$name.log" 2>&1 || {
    tail -n 40 "$build/$name.log" >&2
    echo "native: $what fuzzer failed (log: $build/$name.log)" >&2
    exit 1
  }
  grep -E '^(Done|stat::number_of_executed_units)' "$build/$name.log" || true
}
fresh_corpus() { rm -rf "$build/$1_corpus" && mkdir -p "$build/$1_corpus"; }
replay_fuzz() { # <seconds> <runs>
  fresh_corpus replay
  if [ -d "${VELKARON_TAP_RECORDINGS:-}" ]; then
    find "$VELKARON_TAP_RECORDINGS" -name '*.vtap' -size -1024k -exec cp -t "$build/replay_corpus" {} + \
      2>/dev/null || true
  fi
  echo "native: replay fuzzer starts from $(ls "$build/replay_corpus" | wc -l) build recordings and the seeds"
  fuzz replay velkaron_replay_fuzz 300000 "$1" "$2" replay \
    "$root/tests/native/replay_seeds" "$root/tests/native/replay_fixtures"
}
if [ -n "$replayOnly" ]; then
  replay_fuzz "$replayOnly" -1
  echo "native: replay fuzzer passed"
  exit 0
fi

echo "native: property tests"
"$build/velkaron_native_tests" --gtest_brief=1
echo "native: acquisition race test (ASan/UBSan)"
"$build/velkaron_race_test" --gtest_brief=1

fresh_corpus ring
fuzz ring velkaron_ring_fuzz 256 20 "$runs" ring "$root/tests/native/fuzz_seeds"
fresh_corpus panel
fuzz "panel command" velkaron_panel_fuzz 1024 20 "$runs" panel "$root/tests/native/panel_fuzz_seeds"
replay_fuzz 20 "$runs"
# The same race test under ThreadSanitizer: any report fails the lane.
echo "native: acquisition race test (ThreadSanitizer)"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" "$build-tsan/velkaron_race_test" --gtest_brief=1
echo "native: all passed"
