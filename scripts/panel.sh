#!/usr/bin/env bash
# Builds the test panel and runs it under Wine against the simulated boards;
# it prints the address to open in a browser (its token included). Ctrl-C
# stops it and releases every board it started. Options after the command go
# to the panel (see --help): --port N fixes the port.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELKARON_BUILD:-$root/build}"
bash "$root/scripts/configure.sh" --target velkaron-panel boardsim_kcnt boardsim_kdio
. "$root/scripts/wine-env.sh"
velkaron_wine_prefix
echo "panel: open the address below in a browser (Ctrl-C stops the panel)"
exec "$VELKARON_WINE" "$build/bin/velkaron-panel.exe" "$@"
