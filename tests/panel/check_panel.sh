#!/usr/bin/env bash
# Runs the panel under Wine as a user would and drives it from this machine's
# side: the Python client streams and checks every frame; panel_checks.py
# goes through the refusals, a second client, digital input and output, a
# slow and a dropped stream client and a killed client; then Ctrl-C (SIGINT,
# which Wine hands to the console control handler) with a board running
# must release it; a bad option stops the panel before it listens.
# Usage: check_panel.sh <work dir> <velkaron-panel.exe> <source dir>
set -u
work=$1 panel=$2 root=$3
. "$root/scripts/wine-env.sh"
velkaron_wine_prefix
python=/usr/bin/python3
"$python" -c 'import numpy, websockets' 2>/dev/null ||
  { echo "FAIL: Debian's python3 lacks numpy or websockets (python3-numpy, python3-websockets)"; exit 1; }
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$VELKARON_WINE" "$panel" >panel.out 2>panel.err </dev/null &
pid=$!
address=
for _ in $(seq 600); do
  address=$(head -n 1 panel.out 2>/dev/null | tr -d '\r')
  [ -n "$address" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
case "$address" in
  http://127.0.0.1:*/?token=????????????????????????????????) echo "panel: $address" ;;
  *) cat panel.out panel.err; kill -KILL "$pid" 2>/dev/null; echo "FAIL: no address printed"; exit 1 ;;
esac

"$python" "$root/examples/python/panel_client.py" "$address" 3 >client.out 2>&1
rc=$?
cat client.out
[ "$rc" -eq 0 ] && grep -qx 'lost 0' client.out || fail "the Python client (exit code $rc)"

"$python" "$root/tests/panel/panel_checks.py" "$address" || fail "panel_checks.py"

# Ctrl-C with a board running: the panel stops and releases it, then exits 0.
"$python" "$root/tests/panel/panel_checks.py" --hold "$address" >hold.out 2>&1 &
holder=$!
for _ in $(seq 300); do grep -q holding hold.out && break; sleep 0.1; done
grep -q holding hold.out || fail "the holding client started no board"
kill -INT "$pid"
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid"; fail "the panel did not end on Ctrl-C"
else
  wait "$pid"; rc=$?
  tr -d '\r' <panel.err | grep -v '^wine: ' | tail -n 3
  [ "$rc" -eq 0 ] || fail "the panel's exit code after Ctrl-C is $rc"
  tr -d '\r' <panel.err | grep -qx 'velkaron-panel: stopped; boards released: 1' ||
    fail "Ctrl-C did not release the running board"
fi
kill -KILL "$holder" 2>/dev/null; wait "$holder" 2>/dev/null

"$VELKARON_WINE" "$panel" --port 70000 >bad.out 2>bad.err </dev/null
rc=$?
[ "$rc" -eq 2 ] && grep -q -- '--port must be a whole number from 1 to 65535' bad.err && [ ! -s bad.out ] ||
  fail "a bad --port: exit code $rc, $(tr -d '\r' <bad.err | head -n 1)"

[ "$failures" -eq 0 ] && echo "panel: all passed" || echo "panel: $failures failed"
[ "$failures" -eq 0 ]
