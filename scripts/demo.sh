#!/usr/bin/env bash
# The main job: builds the demo host and runs it under Wine against the
# simulated boards. Options after the command go to the demo
# (--seconds, --rate, --channels, --out, --csv-every, --help); a relative
# --out is taken from the folder the command is run in.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELKARON_BUILD:-$root/build}"
bash "$root/scripts/bootstrap.sh"
# The package's files too, so that cmake --install works after this command.
bash "$root/scripts/configure.sh" --target velkaron_demo velkaron_package
. "$root/scripts/wine-env.sh"
velkaron_wine_prefix
export VELKARON_DEMO_COMMAND="bash $(realpath --relative-to="$PWD" "$root/scripts/demo.sh" 2>/dev/null || echo "$root/scripts/demo.sh")"
# Output straight to the terminal, so the progress lines show as they come.
exec "$VELKARON_WINE" "$build/bin/velkaron_demo.exe" "$@"
