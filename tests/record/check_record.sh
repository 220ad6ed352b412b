#!/usr/bin/env bash
# Runs the recorder under Wine as a user would and checks its files with
# check_record_files.py: a recording of two counter boards and a digital
# input; one killed between checkpoints; one stopped by Ctrl-C (SIGINT,
# which Wine hands to the console control handler) and one by two; one
# with a ring too small for the rate; one onto a full disk (a small tmpfs,
# so this test runs as root); ones whose folder or files are removed or
# made read-only while they run; one into a folder with a Unicode name and
# a space; and option errors (a read-only folder, a name ending in a space
# among them) that must stop it before any board.
# Usage: check_record.sh <work dir> <velkaron-record.exe> <source dir>
set -u
work=$1 recorder=$2 root=$3
. "$root/scripts/wine-env.sh"
velkaron_wine_prefix
# numpy reads the files, as a user's script would.
python=
for p in python3 /usr/bin/python3; do
  if command -v "$p" >/dev/null && "$p" -c 'import numpy' 2>/dev/null; then python=$p; break; fi
done
[ -n "$python" ] || { echo "FAIL: no python3 with numpy (python3-numpy)"; exit 1; }
full=$work/full
mountpoint -q "$full" 2>/dev/null && umount "$full"
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { "$python" "$root/tests/record/check_record_files.py" "$@" || fail "files of $1 ($2)"; }

# run <name> <args...>: stdout in <name>.out, stderr in <name>.err, exit code in rc.
run() {
  local name=$1; shift
  "$VELKARON_WINE" "$recorder" "$@" >"$name.out" 2>"$name.err" </dev/null
  rc=$?
}
# start <name> <args...>: in the background; its pid in pid.
start() {
  local name=$1; shift
  "$VELKARON_WINE" "$recorder" "$@" >"$name.out" 2>"$name.err" </dev/null &
  pid=$!
}
# wait_checkpoints <folder> <n>: until run.json names n checkpoints (30 s at most).
wait_checkpoints() {
  local i
  for i in $(seq 300); do
    [ "$("$python" -c "import json,sys; print(json.load(open(sys.argv[1]))['checkpoint_count'])" \
          "$1/run.json" 2>/dev/null || echo 0)" -ge "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

# Two counter boards and a digital input, every frame also as CSV.
run full --counter 1:8 --counter 3:2 --dio 2 --rate 100000 --dio-rate 400000 --seconds 3 --csv --out full-run
[ "$rc" -eq 0 ] || { cat full.out full.err; fail "recording exited with $rc"; }
check full-run complete full.out

# Killed outright between checkpoints: each .npy loads with exactly the frames
# of the last checkpoint.
start killed --counter 1:4 --dio 2 --checkpoint 1 --out killed
if wait_checkpoints killed 2; then
  sleep 0.4
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null
  check killed interrupted
else
  kill -KILL "$pid"; fail "the recording to be killed made no 2 checkpoints"
fi

# Ctrl-C: stops, drains, finalises, exit 0. The digital input at a rate
# whose ring takes the largest blocks (8 MiB), so those are value-checked too.
start ctrlc --counter 5:3 --dio 6 --dio-rate 20000000 --out ctrlc
if wait_checkpoints ctrlc 1; then
  kill -INT "$pid"
  wait "$pid"; rc=$?
  # A machine that stalls the recording longer than its ring lasts makes a
  # gap: then exit 3, and the gap must be where and as large as the counts
  # say (the rate a quiet machine records is the benchmark's to say).
  if [ "$rc" -eq 3 ]; then
    echo "note: Ctrl-C recorded with a gap (a stalled machine?); checking the gap"
    check ctrlc gaps ctrlc.out
  else
    [ "$rc" -eq 0 ] || { cat ctrlc.out ctrlc.err; fail "Ctrl-C: exit $rc, expected 0"; }
    check ctrlc complete ctrlc.out
  fi
  "$python" -c "import json, sys
a = {x['name']: x for x in json.load(open(sys.argv[1]))['acquisitions']}
sys.exit(a['dio6']['block_bytes'] != 8 << 20 or a['dio6']['frames_written'] < 4 << 20)" ctrlc/run.json ||
    fail "Ctrl-C: dio6 was not written in several 8 MiB blocks"
else
  kill -KILL "$pid"; fail "the recording for Ctrl-C made no checkpoint"
fi

# A second Ctrl-C right after the first: finalised at once, exit 0, the
# files valid up to the frames read.
start twice --counter 5:8 --dio 6 --out twice
if wait_checkpoints twice 1; then
  kill -INT "$pid"; sleep 0.02; kill -INT "$pid"
  wait "$pid"; rc=$?
  # 3 only with the gaps listed (a full ring at the stop drops frames).
  [ "$rc" -eq 3 ] && echo "note: second Ctrl-C recorded with a gap (a stalled machine?)"
  [ "$rc" -eq 0 ] || [ "$rc" -eq 3 ] || { cat twice.out twice.err; fail "second Ctrl-C: exit $rc, expected 0"; }
  grep -q '"state": "stopped at once' twice/run.json || fail "second Ctrl-C: run.json's state is not 'stopped at once'"
  check twice stopped twice.out
else
  kill -KILL "$pid"; fail "the recording for a second Ctrl-C made no checkpoint"
fi

# A ring too small for the rate: gaps, each where the values jump and as
# large as the driver's count against the ring's says; exit 3.
run gaps --counter 1:8 --ring 3000 --seconds 1 --out gaps
[ "$rc" -eq 3 ] || { cat gaps.out gaps.err; fail "ring too small: exit $rc, expected 3"; }
check gaps gaps gaps.out

# A full disk: exit 4, the file and the reason on stderr, valid files.
mkdir -p "$full"
if mount -t tmpfs -o size=24m tmpfs "$full"; then
  run diskfull --counter 1:8 --seconds 10 --out "$full/rec"
  [ "$rc" -eq 4 ] || fail "full disk: exit $rc, expected 4"
  tr '\n' ' ' <diskfull.err | sed 's/  */ /g' | grep -q "writing .*counter1.npy failed: disk full" ||
    { cat diskfull.err; fail "full disk: stderr does not name the file and the reason"; }
  check "$full/rec" write-error diskfull.out
  umount "$full"
else
  fail "cannot mount a tmpfs for the full-disk case (the test runs as root)"
fi

# Other write errors, which the system lets pass (a removed file takes
# writes on): the recorder finds them at its next checkpoint and ends with
# exit 4, naming the file or folder and the reason on stderr; files that
# stay are valid up to the last frame written.
# name | done to the recording's folder $d | stderr holds | files stay
while IFS='|' read -r name act want stay; do
  start "$name" --counter 1:2 --dio 2 --checkpoint 0.5 --seconds 60 --out "$name"
  if ! wait_checkpoints "$name" 1; then kill -KILL "$pid"; fail "$name: no checkpoint"; continue; fi
  d=$name; eval "$act"
  for i in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; fail "$name: still recording 20 s later"; }
  wait "$pid"; rc=$?
  [ "$rc" -eq 4 ] || { cat "$name.out" "$name.err"; fail "$name: exit $rc, expected 4"; }
  tr '\n' ' ' <"$name.err" | sed 's/  */ /g' | grep -q -- "$want" ||
    { cat "$name.err"; fail "$name: stderr lacks '$want'"; }
  [ "$stay" = no ] || check "$name" write-error "$name.out"
done <<'CASES'
removed|rm -rf "$d"|writing [^ ]*removed.counter1.npy failed: the folder does not exist|no
file-removed|rm "$d/dio2.npy"|writing [^ ]*dio2.npy failed: the file does not exist|no
read-only|chmod a-w "$d/counter1.npy"|writing [^ ]*counter1.npy failed: access denied|yes
folder-read-only|chmod a-w "$d"|folder [^ ]*folder-read-only was made read-only|yes
CASES
chmod -R u+w . 2>/dev/null

# Option errors: exit 2 on stderr before any board, within 79 columns.
mkdir -p not-empty && touch not-empty/x
check_error() { # <name> <expected text> <args...>
  local name=$1 want=$2; shift 2
  run "$name" "$@"
  [ "$rc" -eq 2 ] || fail "$name: exit $rc, expected 2"
  tr '\n' ' ' <"$name.err" | sed 's/  */ /g' | grep -qF -- "$want" ||
    { cat "$name.err"; fail "$name: stderr lacks '$want'"; }
  [ ! -s "$name.out" ] || fail "$name: wrote on stdout: $(head -2 "$name.out")"
  awk 'length > 79 { bad = 1 } END { exit bad }' "$name.err" || fail "$name: stderr wider than 79 columns"
}
check_error nothing "nothing to record" --seconds 1
check_error channels "--counter 1:65: CHANNELS must be a whole number from 1 to 64, got '65'" --counter 1:65
check_error twice "board id 4 is named twice" --counter 4:2 --dio 4
check_error folder "is not empty" --counter 1:1 --out not-empty
check_error rate "at most 40000000" --counter 1:8 --rate 6000000
check_error csv-rows "--csv-every" --dio 2 --csv
check_error ring "so --ring 8388608 at most with 8 channels" --counter 1:8 --ring 9000000
check_error trailing-space "ends in a space" --counter 1:1 --out "trailing "
check_error board-rate "--board-rate 2000 disagrees with the simulated board's --rate 1000" \
  --counter 1:1 --rate 1000 --board-rate 2000
# A read-only folder is refused before any board, as one that cannot be made.
mkdir -p ro-folder && chmod a-w ro-folder
check_error read-only-folder "--out ro-folder is read-only" --counter 1:1 --seconds 1 --out ro-folder
chmod u+w ro-folder
touch a-file
check_error cannot-make "a-file" --counter 1:1 --seconds 1 --out a-file/rec
[ ! -e record-out ] && [ ! -e trailing ] || fail "an option error left a folder behind"

# Unicode names, with a space: the folder takes them, run.json holds them
# as UTF-8 and its command line quotes the argument that needs it.
name="rec café 中文"
run unicode --counter 7:2 --seconds 1 --rate 20000 --board-rate 20000 --out "$name"
[ "$rc" -eq 0 ] || { cat unicode.out unicode.err; fail "a Unicode folder: exit $rc, expected 0"; }
check "$name" complete unicode.out
"$python" - "$name" <<'PY' || fail "run.json of a Unicode folder"
import json, sys
run = json.loads(open(sys.argv[1] + "/run.json", encoding="utf-8").read())
want = '--out "' + sys.argv[1] + '"'
a = run["acquisitions"][0]
sys.exit(0 if run["command"].endswith(want) and a["board_rate_hz"] == 20000 and
         run["start"]["frames"] == {"counter7": 0} and run["end"]["frames"]["counter7"] == a["frames_written"]
         else f"command {run['command']!r}, rate {a['board_rate_hz']}, start {run['start']}, end {run['end']}")
PY
run help --help
grep -qF "Exit code: 0 recorded" help.out || fail "--help does not state the exit codes"
grep -qF "R x CHANNELS at most 40000000" help.out || fail "--help does not state the rate limit"
awk 'length > 79 { bad = 1 } END { exit bad }' help.out || fail "--help wider than 79 columns"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "ok: recordings complete, killed, stopped, with gaps, onto a full disk, removed, read-only"
