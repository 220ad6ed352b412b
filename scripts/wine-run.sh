#!/usr/bin/env bash
# Runs one Windows program under Wine in the project's private prefix.
# The program's output goes through a file, not a pipe: Wine's background
# services inherit pipes and would keep a caller such as CTest waiting.
set -u
. "$(dirname "$0")/wine-env.sh"
velkaron_wine_prefix
out=$(mktemp)
"$VELKARON_WINE" "$@" >"$out" 2>&1 </dev/null
rc=$?
cat "$out"
rm -f "$out"
exit $rc
