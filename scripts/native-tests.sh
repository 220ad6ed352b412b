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
replay_fuzz() { # <seconds> <runs>
  local corpus="$build/replay_corpus"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  if [ -d "${VELKARON_TAP_RECORDINGS:-}" ]; then
    find "$VELKARON_TAP_RECORDINGS" -name '*.vtap' -size -1024k -exec cp -t "$corpus" {} + 2>/dev/null || true
  fi
  local bound="$2 runs or $1 s"
  [ "$2" != -1 ] || bound="$1 s"
  echo "native: replay fuzzer, $bound, from $(ls "$corpus" | wc -l) build recordings and the seeds"
  "$build/velkaron_replay_fuzz" -seed=1 -runs="$2" -max_total_time="$1" -max_len=300000 \
    -artifact_prefix="$build/replay-" -print_final_stats=1 \
    "$corpus" "$root/tests/native/replay_seeds" "$root/tests/native/replay_fixtures" >"$build/replay_fuzz.log" 2>&1 || {
    tail -n 40 "$build/replay_fuzz.log" >&2
    echo "native: replay fuzzer failed (log: $build/replay_fuzz.log)" >&2
    exit 1
  }
  grep -E '^(Done|stat::number_of_executed_units)' "$build/replay_fuzz.log" || true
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

# Each run starts from the seeds alone, so it is repeatable; new inputs go to
# a corpus in the build directory, never into the seeds, and a crash leaves
# its input beside it.
echo "native: ring fuzzer, $runs runs"
corpus="$build/fuzz_corpus"
rm -rf "$corpus"
mkdir -p "$corpus"
"$build/velkaron_ring_fuzz" -seed=1 -runs="$runs" -max_total_time=20 -max_len=256 \
  -artifact_prefix="$build/" -print_final_stats=1 \
  "$corpus" "$root/tests/native/fuzz_seeds" >"$build/fuzz.log" 2>&1 || {
  tail -n 40 "$build/fuzz.log" >&2
  echo "native: ring fuzzer failed (log: $build/fuzz.log)" >&2
  exit 1
}
grep -E '^(Done|stat::number_of_executed_units)' "$build/fuzz.log" || true
replay_fuzz 20 "$runs"
# The same race test under ThreadSanitizer: any report fails the lane.
echo "native: acquisition race test (ThreadSanitizer)"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" "$build-tsan/velkaron_race_test" --gtest_brief=1
echo "native: all passed"
