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
# The loader's first complaint about a DLL, for the reason of an exit 53.
loader=$(grep -h -m1 -a -E 'err:module:import_dll (Library|Loading library) ' "$out" "$err" | head -n 1)
entry=$(grep -h -m1 -a -E 'No implementation for |err:module:find_(named|ordinal)_export' "$out" "$err" |
  head -n 1)
rm -f "$out" "$err"
if [ -n "$crash" ]; then
  echo "wine-run: $(basename "$1") crashed (exit code $rc): ${crash#wine: }"
  [ "$rc" -ne 0 ] || rc=1
fi
if [ "$rc" -eq 53 ]; then
  # Wine's exit code when the loader cannot start the program: a DLL not
  # found (c0000135), found but not a 64-bit Windows image (c0000130,
  # c000007b), or without an entry point the program imports (c0000139).
  dll=$(echo "$loader" | sed -E 's/.*(Library|Loading library) ([^ ]+) .*/\2/')
  why="a DLL it needs is missing or lacks an entry point (the err:module lines name it)"
  case "$loader" in
    *"not found"*) why="$dll, which it needs, was not found" ;;
    *c0000130*|*c000007b*|*c00000ba*) why="$dll, which it needs, is not a valid 64-bit Windows DLL" ;;
  esac
  [ -z "$entry" ] || why="a DLL it needs lacks an entry point: ${entry#*err:module:}"
  echo "wine-run: $(basename "$1") did not start (exit code 53):"
  echo "wine-run: $why"
fi
exit $rc
