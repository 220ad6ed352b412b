#!/usr/bin/env bash
# The reliability lane's long form: builds the lane's program and runs every
# part of it (faults, forced driver results, races, soak, churn, unload),
# then the native lane's replay fuzzer over tap recordings, for about
# MINUTES in all (default 10), printing the figures each part reached.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELKARON_BUILD:-$root/build}"
minutes="${1:-10}"
case "$minutes" in
  ''|*[!0-9]*) echo "usage: bash scripts/soak.sh [MINUTES]" >&2; exit 2 ;;
esac
bash "$root/scripts/configure.sh" --target velkaron_reliability_tests
. "$root/scripts/wine-env.sh"
velkaron_wine_prefix
"$VELKARON_WINESERVER" -p5 || true
# Six parts share the time (five of the lane's, and the fuzzer); each scales
# its duration or cycles from this.
export VELKARON_SOAK_SECONDS=$(( minutes * 60 / 6 ))
[ "$VELKARON_SOAK_SECONDS" -gt 0 ] || VELKARON_SOAK_SECONDS=1
bash "$root/scripts/wine-run.sh" "$build/bin/velkaron_reliability_tests.exe"
# The recordings the cross build's tap test made join the fuzzer's seeds.
VELKARON_TAP_RECORDINGS="$build/tests/tap/work" \
  bash "$root/scripts/native-tests.sh" --replay-fuzz "$VELKARON_SOAK_SECONDS"
