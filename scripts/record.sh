#!/usr/bin/env bash
# Builds the recorder and runs it under Wine against the simulated boards.
# Options after the command go to the recorder (see --help); a relative
# --out is taken from the folder the command is run in.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELKARON_BUILD:-$root/build}"
bash "$root/scripts/configure.sh" --target velkaron-record
. "$root/scripts/wine-env.sh"
velkaron_wine_prefix
# Output straight to the terminal, so the progress line is rewritten in place.
exec "$VELKARON_WINE" "$build/bin/velkaron-record.exe" "$@"
