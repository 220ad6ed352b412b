#!/usr/bin/env bash
# Runs velkaron-conform.exe under Wine as a user does: against both simulated
# boards (every check passes, the report files read), with a quirk named in
# the environment (its check differs, exit 1, also when the quirk keeps the
# driver writing for 16 s), with bad options (exit 2,
# nothing loaded), from a folder without the library (exit 3), and from the
# installed package.
# Usage: check_conform.sh <work dir> <velkaron-conform.exe> <python3> <source dir> <build dir>
set -u
work=$1 kit=$2 python=$3 root=$4 build=$5
. "$root/scripts/wine-env.sh"
velkaron_wine_prefix
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
. "$root/tests/support/lines.sh"

# run <name> <exe> <args...>: stdout in <name>.out, stderr in <name>.err, exit code in rc.
run() {
  local name=$1 exe=$2; shift 2
  "$VELKARON_WINE" "$exe" "$@" >"$name.out" 2>"$name.err" </dev/null
  rc=$?
}
# report <folder> <differing checks, comma-separated, or "">: the JSON's
# results and the text report's width.
report() {
  "$python" - "$1/conform-report.json" "$2" <<'PY' || fail "report in $1"
import json, sys
d = json.load(open(sys.argv[1]))
want = set(filter(None, sys.argv[2].split(",")))
differs = {c["name"] for c in d["checks"] if c["result"] == "differs"}
others = {c["result"] for c in d["checks"] if c["name"] not in want}
assert differs == want, f"differs: {sorted(differs)}, expected {sorted(want)}"
assert others <= {"pass"}, f"other results: {others}"
assert d["summary"]["differs"] == len(want), d["summary"]
# The kit's own run is recorded by the driver tap it puts in front.
assert (d["recording"] or "").endswith("conform-recording.vtap") and not d["interrupted"], d
for c in d["checks"]:
    assert c["expected"] and c["depends"] and c["seen"], c
PY
  too_wide "$1/conform-report.txt"
}

run plain "$kit" --counter 1:4 --dio 2 --out plain
[ "$rc" -eq 0 ] || { cat plain.out plain.err; fail "plain run exited with $rc"; }
report plain ""
grep -q "^pass     counter.ladder" plain.out || fail "no progress line for counter.ladder"
# The recording beside the report holds both drivers' whole runs.
"$python" "$root/scripts/tap_info.py" list plain/conform-recording.vtap >plain/listing.txt ||
  fail "the kit's recording cannot be read"
grep -q "^counter end: " plain/listing.txt && grep -q "^dio end: " plain/listing.txt ||
  fail "the kit's recording lacks a driver's end"
too_wide plain.out

# The recording replays to the end, with the recorded command line, to the
# same report: every result, and every check's finding but those the kit
# measures by its own clock. The report that came with the recording stays.
before=$(md5sum plain/conform-report.json plain/conform-report.txt)
VELKARON_BUILD=$build bash "$root/scripts/replay.sh" plain/conform-recording.vtap \
  >replay.out 2>replay.err </dev/null
rc=$?
[ "$rc" -eq 0 ] || { tail -n 20 replay.out replay.err; fail "the kit's recording replayed with exit $rc"; }
[ "$before" = "$(md5sum plain/conform-report.json plain/conform-report.txt)" ] ||
  fail "the replay changed the report that came with the recording"
"$python" - plain/conform-report.json plain/conform-replay.json <<'PY' || fail "replayed report"
import json, sys
field, desk = (json.load(open(p)) for p in sys.argv[1:])
assert desk["recording"] is None, desk["recording"]
by_clock = {"counter.write_pointer", "counter.notify_timer", "dio.input_position"}
assert [c["name"] for c in field["checks"]] == [c["name"] for c in desk["checks"]]
for f, d in zip(field["checks"], desk["checks"]):
    assert f["result"] == d["result"], (f["name"], f["result"], d["result"])
    if f["name"] not in by_clock:
        assert f["seen"] == d["seen"], (f["name"], f["seen"], d["seen"])
PY
grep -q "replay of" plain/conform-replay.txt || fail "the replayed report does not say it is a replay"

# A recording that cannot be written: the run goes on, and the report says why
# there is none.
run unwritable "$kit" --dio 2 --out unwritable --record 'Z:\no\such\folder\x.vtap'
[ "$rc" -eq 0 ] || { cat unwritable.out unwritable.err; fail "unwritable recording: exit $rc"; }
tr -s ' \n' ' ' <unwritable/conform-report.txt | grep -qF "tap could not write Z:\no\such\folder\x.vtap" ||
  fail "the report does not say the recording could not be written"

# At the slowest clock the late stop's 16384 frames take 16 s: the kit waits
# for the driver to be quiet before anything frees the buffer it writes.
BOARDSIM_QUIRKS=late-stop run quirk "$kit" --counter 3 --out quirk --sim-rate 1000
[ "$rc" -eq 1 ] || { cat quirk.out quirk.err; fail "quirk run exited with $rc, expected 1"; }
report quirk counter.stop_final
too_wide quirk.out
# (the JSON: the text report wraps the sentence where its numbers put it)
grep -q "frames written after the stop answered" quirk/conform-report.json ||
  fail "the late stop's report does not say what was seen"

# A machine that holds the delivery of window messages for seconds is no
# driver fault. Here the Wine server of the kit's own copy of the prefix is
# stopped for 3 s once the counter's first stop was checked, which falls
# while the timer and count notifications run (the simulated board's clock,
# which posts them, is held with it): wherever the hold falls, every check
# passes, and the report says how long the process was held. Where it falls
# depends on how soon this script runs after the kit's progress line; a
# hold that came only after the kit had measured its run (a machine busy
# enough to delay this script by a second) proves nothing, and the run is
# made again, at most three times.
held_run() { # <attempt>: sets rc; the report in held<attempt>/
  local out=held$1 prefix=$work/held-prefix
  cp -al "$WINEPREFIX" "$prefix" || exit 1
  local server
  server=$(printf 'server-%x-%x' $(stat -c '%d %i' "$prefix"))
  server_pid=
  (WINEPREFIX=$prefix "$VELKARON_WINE" "$kit" --counter 4 --no-record --out "$out" \
     >"$out.out" 2>"$out.err" </dev/null) &
  local kit_pid=$!
  for _ in $(seq 1200); do grep -q "counter.notify_sampling_stop" "$out.out" 2>/dev/null && break; sleep 0.05; done
  for p in $(pgrep wineserver); do
    case "$(readlink "/proc/$p/cwd")" in */"$server") server_pid=$p ;; esac
  done
  if [ -n "$server_pid" ]; then
    kill -STOP "$server_pid" && sleep 3 && kill -CONT "$server_pid"
  else
    fail "held messages: the kit's copy of the prefix has no Wine server of its own"
  fi
  wait "$kit_pid"
  rc=$?
  server_pid=
  WINEPREFIX=$prefix "$VELKARON_WINESERVER" -k 2>/dev/null
  rm -rf "$prefix"
}
server_pid=
trap '[ -n "$server_pid" ] && kill -CONT "$server_pid" 2>/dev/null' EXIT
for attempt in 1 2 3; do
  held_run "$attempt"
  [ "$rc" -eq 0 ] || { cat "held$attempt.out" "held$attempt.err"; fail "held messages: exit $rc, expected 0"; break; }
  "$python" - "held$attempt/conform-report.json" <<'PY' && break
import json, re, sys
d = json.load(open(sys.argv[1]))
held = [float(m.group(1)) for n in d["notes"] for m in [re.search(r"held .* for ([0-9.]+) s", n)] if m]
sys.exit(0 if held and held[0] >= 2.0 else 1)
PY
  [ "$attempt" -lt 3 ] || fail "held messages: in 3 runs the hold never fell within the kit's run"
done

# Bad options: exit 2, the reason on stderr, no report folder, before the
# kit loads anything (it does so from a copy without a single DLL beside it).
mkdir alone && cp "$kit" alone/ || exit 1
lone="alone/$(basename "$kit")"
check_error() { # <name> <expected text> <args...>
  local name=$1 want=$2; shift 2
  run "$name" "$lone" "$@"
  [ "$rc" -eq 2 ] || fail "$name: exit $rc, expected 2"
  grep -qF -- "$want" "$name.err" || { cat "$name.err"; fail "$name: stderr lacks '$want'"; }
  [ ! -e "$name-out" ] || fail "$name: the report folder was made"
  too_wide "$name.err"
}
check_error none "name a board" --out none-out
check_error channels "--counter 1:99: CHANNELS must be a whole number from 1 to 64" --counter 1:99 --out channels-out
check_error same-id "different ids" --counter 5 --dio 5 --out same-id-out
check_error unknown "unknown option '--seconds'" --dio 2 --seconds 3 --out unknown-out

# Good options without the library beside the kit: exit 3, saying so, with
# the report written.
run cannot-open "$lone" --dio 2 --out cannot-open
[ "$rc" -eq 3 ] || fail "without Velkaron.dll: exit $rc, expected 3"
grep -qF "Velkaron.dll could not be loaded" cannot-open.err || { cat cannot-open.err; fail "no reason given"; }
grep -q '"result": "not run"' cannot-open/conform-report.json || fail "no report without the library"

# The library beside the kit but no driver: exit 3, saying where it looked;
# then a damaged driver file: exit 3, naming the file and that it is no
# loadable library (not that it was not found).
mkdir nodriver && cp "$kit" "$(dirname "$kit")/Velkaron.dll" nodriver/ || exit 1
bare="nodriver/$(basename "$kit")"
run no-driver "$bare" --counter 1 --no-record --out no-driver
[ "$rc" -eq 3 ] || fail "without a driver: exit $rc, expected 3"
grep -qF "KCNT.DLL was not found: looked in" no-driver.err && ! grep -q "KDIO\|missing in" no-driver.err ||
  { cat no-driver.err; fail "without a driver: the message does not say the counter driver was not found"; }
head -c 4096 /dev/urandom >nodriver/KCNT.DLL
run bad-driver "$bare" --counter 1 --no-record --out bad-driver
[ "$rc" -eq 3 ] || fail "with a damaged driver: exit $rc, expected 3"
tr -s ' \n' ' ' <bad-driver.err | grep -qF "KCNT.DLL was found at" &&
  grep -q "bad image" bad-driver.err ||
  { cat bad-driver.err; fail "with a damaged driver: the message does not name a bad image"; }

run help "$lone" --help
[ "$rc" -eq 0 ] || fail "--help exited with $rc"
grep -qF "Exit: 0 all checks pass, 1 a check differs, 2 bad options" help.out || fail "--help lacks the exit codes"
too_wide help.out

# The package: the kit, its checks list and, beside it, what it loads.
if cmake --install "$build" --prefix "$work/prefix" >install.log 2>&1; then
  [ -f prefix/docs/conform.md ] || fail "docs/conform.md is not in the package"
  # On the simulator, as a host does: its drivers copied from sim/ beside the kit.
  cp prefix/sim/KCNT.DLL prefix/sim/KDIO.DLL prefix/bin/
  run installed "prefix/bin/velkaron-conform.exe" --dio 2 --out installed
  [ "$rc" -eq 0 ] || { cat installed.out installed.err; fail "the installed kit exited with $rc"; }
  report installed ""
else
  cat install.log; fail "cmake --install"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "conform_exe: all passed"
