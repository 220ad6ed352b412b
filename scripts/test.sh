#!/usr/bin/env bash
# The test command: installs what is missing, builds everything and runs
# every test under Wine. VELKARON_BUILD_JOBS and VELKARON_TEST_JOBS set the
# build's and the tests' parallelism.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELKARON_BUILD:-$root/build}"
bash "$root/scripts/bootstrap.sh"
bash "$root/scripts/configure.sh"
. "$root/scripts/wine-env.sh"
velkaron_wine_prefix
# One Wine server for the whole run makes each program start in ~50 ms; it
# leaves by itself a few seconds after the last program ended.
"$VELKARON_WINESERVER" -p5 || true
cd "$build"
echo "test: running the test programs under Wine, each named as it starts and ends"
# --timeout: the limit of any test that sets none of its own.
ctest --output-on-failure --timeout 300 -j "${VELKARON_TEST_JOBS:-4}"
