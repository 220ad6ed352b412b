#!/usr/bin/env bash
# The main job: builds the demo host and runs it under Wine against the
# simulated boards. Options after the command go to the demo
# (--seconds, --rate, --channels, --out, --help).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELKARON_BUILD:-$root/build}"
bash "$root/scripts/configure.sh" --target velkaron_demo
. "$root/scripts/wine-env.sh"
velkaron_wine_prefix
cd "$root"
# Output straight to the terminal, so the progress line shows as it runs.
exec "$VELKARON_WINE" "$build/bin/velkaron_demo.exe" "$@"
