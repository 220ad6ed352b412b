#!/usr/bin/env bash
# Runs one Windows program under Wine in the project's private prefix.
# The program's output goes through a file, not a pipe: Wine's background
# services inherit pipes and would keep a caller such as CTest waiting.
# A program that dies of an unhandled exception fails, whatever exit code
# Wine reports for it (sometimes 0), and says so on its last line.
set -u
. "$(dirname "$0")/wine-env.sh"
velkaron_wine_prefix
# VELKARON_RUN_STDERR=1 keeps the program's stderr on stderr (otherwise it
# joins stdout, in the order written).
out=$(mktemp)
err=$out
[ "${VELKARON_RUN_STDERR:-}" = 1 ] && err=$(mktemp)
"$VELKARON_WINE" "$@" >"$out" 2>>"$err" </dev/null &
pid=$!
# Shown as it comes, so a program stopped at its timeout still shows how far
# it got.
[ "$err" = "$out" ] || { tail -n +1 -s 0.05 -f --pid="$pid" "$err" >&2 & }
tail -n +1 -s 0.05 -f --pid="$pid" "$out"
wait "$pid"
rc=$?
wait
crash=$(grep -h -m1 -a '^wine: Unhandled' "$out" "$err" | head -n 1)
rm -f "$out" "$err"
if [ -n "$crash" ]; then
  echo "wine-run: $(basename "$1") crashed (exit code $rc): ${crash#wine: }"
  [ "$rc" -ne 0 ] || rc=1
fi
if [ "$rc" -eq 53 ]; then
  # Wine's exit code when the loader cannot start the program.
  echo "wine-run: $(basename "$1") did not start (exit code 53): a DLL it needs"
  echo "wine-run: is missing or lacks an entry point (the err:module lines name it)"
fi
exit $rc
