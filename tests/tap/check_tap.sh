#!/usr/bin/env bash
# The tap in front of the simulated drivers records a run of tap_host with
# its faults; the replay of that recording gives the same results, events
# and frames; a host that does something else stops at the first divergence;
# a cut or damaged recording is refused; the demo and the recorder, tapped,
# replay to the same files.
# Usage: check_tap.sh <work dir> <build bin dir> <source dir>
set -u
work=$1 bin=$2 root=$3
. "$root/scripts/wine-env.sh"
velkaron_wine_prefix
rm -rf "$work" && mkdir -p "$work/rec" "$work/play" "$work/other" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
. "$root/tests/support/lines.sh"
# tap_list <recording> <name>: tap_info's listing in <name>.list and its
# stderr in <name>.err, each line within 79 columns, written unwrapped (one
# line an entry); tap_info's exit code.
tap_list() {
  python3 "$root/scripts/tap_info.py" list "$1" >"$2.printed" 2>"$2.printed-err"
  local rc=$?
  too_wide "$2.printed" "$2.printed-err"
  unwrap "$2.printed" >"$2.list" && unwrap "$2.printed-err" >"$2.err"
  return $rc
}
win() { local p; p="$(realpath -m "$1")"; echo "Z:${p//\//\\}"; }

# The user's installation: the tap as KCNT.DLL / KDIO.DLL, the drivers
# renamed beside it.
rec=$work/rec
cp "$bin/tap_host.exe" "$bin/Velkaron.dll" "$bin/tap/KCNT.DLL" "$bin/tap/KDIO.DLL" "$rec/" || exit 1
cp "$bin/KCNT.DLL" "$rec/KCNT_real.dll" && cp "$bin/KDIO.DLL" "$rec/KDIO_real.dll" || exit 1
(cd "$rec" && unset VELKARON_TAP_FILE && "$VELKARON_WINE" ./tap_host.exe "$(win "$rec")" >host.out 2>&1 </dev/null)
rc=$?
[ "$rc" -eq 0 ] || { cat "$rec/host.out"; fail "the tapped run exited with $rc"; }
recordings=("$rec"/tap-*.vtap)
[ ${#recordings[@]} -eq 1 ] && [ -s "${recordings[0]}" ] || { ls -l "$rec"; echo "FAIL: no one recording"; exit 1; }
recording=${recordings[0]}

# The recorded run met its faults, and the recording holds them.
results=$rec/results.txt
grep -qx "Stop (refused) 7778" "$results" || fail "the refused stop did not reach the host"
grep -qx "FifoStatus 0 state 3" "$results" || fail "the lap did not overflow the acquisition"
grep -qx "read after the lap 30009" "$results" || fail "the read after the lap did not answer ErrOverflowed"
tap_list "$recording" "$work/recording" || fail "tap_info cannot read the recording"
grep -q "CntGetSamplingWritePointer(id 1) answering .* -> 7777" "$work/recording.list" ||
  fail "the failed write-position query is not recorded"
grep -q "CntSamplingSetBuffer(id 1, 3, 5242880, 1) -> 7003" "$work/recording.list" ||
  fail "the refused buffer size is not recorded"
grep -q "notification after call .*: 0x1350 " "$work/recording.list" || fail "no transfer notification recorded"
grep -q "values written" "$work/recording.list" || fail "no buffer contents recorded"
[ "$(tail -n 2 "$work/recording.list" | grep -c -E '^(counter|dio) end: ')" -eq 2 ] &&
  grep -q "^counter end: " "$work/recording.list" && grep -q "^dio end: " "$work/recording.list" ||
  { tail -n 4 "$work/recording.list"; fail "the recording does not end with both drivers' end records"; }

# tap_host run in a copy of the installation in <dir>: tapped <dir> <option>
tapped() {
  mkdir -p "$1" && cp "$rec"/tap_host.exe "$rec"/Velkaron.dll "$rec"/KCNT.DLL "$rec"/KDIO.DLL \
    "$rec"/KCNT_real.dll "$rec"/KDIO_real.dll "$1/" || exit 1
  (cd "$1" && unset VELKARON_TAP_FILE && "$VELKARON_WINE" ./tap_host.exe "$(win "$1")" "$2" \
    >host.out 2>&1 </dev/null) || { cat "$1/host.out"; return 1; }
}

# The tap changes no answer: a run without its live stretch gives the same
# results, events and frames with the tap as straight against the drivers.
steady=$work/steady
mkdir -p "$steady/direct"
tapped "$steady/tapped" --steady || fail "the tapped steady run failed"
(cd "$steady/direct" && "$VELKARON_WINE" "$bin/tap_host.exe" "$(win "$steady/direct")" --steady \
  >host.out 2>&1 </dev/null) || { cat "$steady/direct/host.out"; fail "the direct steady run failed"; }
cmp -s "$steady/direct/results.txt" "$steady/tapped/results.txt" ||
  { diff "$steady/direct/results.txt" "$steady/tapped/results.txt" | head; fail "the tap changed an answer"; }
cmp -s "$steady/direct/frames.bin" "$steady/tapped/frames.bin" || fail "the tap changed the frames"
grep -q "queue 58: 0x1300" "$steady/direct/results.txt" || fail "the steady run saw no edge event"

# Replayed without the board: the same answers, events and frames.
(cd "$work/play" && bash "$root/scripts/replay.sh" "$recording" --host "$bin/tap_host.exe" -- \
  "$(win "$work/play")" >replay.out 2>&1)
rc=$?
[ "$rc" -eq 0 ] || { cat "$work/play/replay.out"; fail "the replay exited with $rc"; }
cmp -s "$results" "$work/play/results.txt" ||
  { diff "$results" "$work/play/results.txt" | head -20; fail "replayed results differ"; }
cmp -s "$rec/frames.bin" "$work/play/frames.bin" || fail "replayed frames differ"

# A host with counter boards only: the digital I/O tap is never loaded and
# the recording holds the counter driver alone, which replays the same.
only=$work/counter
mkdir -p "$only/play"
tapped "$only/rec" --counter || fail "the counter-only run failed"
onlyRec=("$only/rec"/tap-*.vtap)
tap_list "${onlyRec[0]}" "$only/recording" || fail "counter only: unreadable"
[ "$(tail -n 1 "$only/recording.list" | grep -c '^counter end: ')" -eq 1 ] && ! grep -q "^dio " "$only/recording.list" ||
  { tail -n 3 "$only/recording.list"; fail "counter only: not one counter stream ending with its end record"; }
(cd "$only/play" && bash "$root/scripts/replay.sh" "${onlyRec[0]}" --host "$bin/tap_host.exe" -- \
  "$(win "$only/play")" --counter >replay.out 2>&1) || { rc=$?; cat "$only/play/replay.out"; fail "counter only: replay exited with $rc"; }
cmp -s "$only/rec/results.txt" "$only/play/results.txt" && cmp -s "$only/rec/frames.bin" "$only/play/frames.bin" ||
  fail "counter only: the replay differs"

# The digital I/O board registered and used on a second thread, its driver
# (and the tap in front of it) first loaded there: recorded and replayed the
# same.
second=$work/thread
mkdir -p "$second/play"
tapped "$second/rec" --thread || fail "the second-thread run failed"
secondRec=("$second/rec"/tap-*.vtap)
tap_list "${secondRec[0]}" "$second/recording" || fail "second thread: unreadable"
first() { grep -m1 "^$1 call " "$second/recording.list" | sed 's/.* on thread //'; }
[ -n "$(first dio)" ] && [ "$(first dio)" != "$(first counter)" ] ||
  fail "second thread: the digital I/O driver's first call was not made on another thread"
(cd "$second/play" && bash "$root/scripts/replay.sh" "${secondRec[0]}" --host "$bin/tap_host.exe" -- \
  "$(win "$second/play")" --thread >replay.out 2>&1) || { rc=$?; cat "$second/play/replay.out"; fail "second thread: replay exited with $rc"; }
cmp -s "$second/rec/results.txt" "$second/play/results.txt" && cmp -s "$second/rec/frames.bin" "$second/play/frames.bin" ||
  { diff "$second/rec/results.txt" "$second/play/results.txt" | head -20; fail "second thread: the replay differs"; }
grep -qx "digital input after a lap: read rc 0, 100000 frames" "$second/rec/results.txt" ||
  fail "second thread: the recorded run did not read across the lap"

# A host that starts where the recorded one stopped.
(cd "$work/other" && bash "$root/scripts/replay.sh" "$recording" --host "$bin/tap_host.exe" -- \
  "$(win "$work/other")" --other >replay.out 2>replay.err)
rc=$?
# The report is on stderr, where replay.sh says it is.
out=$work/other/replay.err
[ "$rc" -eq 75 ] || { cat "$work/other/replay.out" "$out"; fail "a diverging host exited with $rc, expected 75"; }
grep -q "divergence at call [0-9]* of [0-9]* of the counter driver" "$out" || fail "no divergence report"
grep -q "expected: CntSamplingStop(id 1) -> 7778" "$out" || { cat "$out"; fail "the report does not expect the stop"; }
grep -q "actual:   CntSamplingStart(id 1)" "$out" || fail "the report does not name the start"
[ -e "$work/other/results.txt" ] && fail "the diverging host ran to its end"

# A process that did not end leaves no end records: taken with --unfinished.
mkdir -p "$work/unfinished"
size=$(stat -c %s "$recording")
head -c $((size - 64)) "$recording" >"$work/unfinished.vtap"
tap_list "$work/unfinished.vtap" "$work/cut64"
grep -q " end: " "$work/cut64.list" && fail "the end records were not the last two"
(cd "$work/unfinished" && bash "$root/scripts/replay.sh" "$work/unfinished.vtap" --unfinished \
  --host "$bin/tap_host.exe" -- "$(win "$work/unfinished")" >replay.out 2>&1)
rc=$?
[ "$rc" -eq 0 ] || { cat "$work/unfinished/replay.out"; fail "the unfinished replay exited with $rc"; }
cmp -s "$results" "$work/unfinished/results.txt" || fail "the unfinished replay's results differ"

# Behind the counter tap a driver without the simulator's controls, as a
# board's own driver, and behind the digital I/O tap no driver at all: each
# control answers as its kind says, and stderr says why once for each tap.
bare=$work/bare
mkdir -p "$bare" && cp "$rec"/tap_host.exe "$rec"/Velkaron.dll "$rec"/KCNT.DLL "$rec"/KDIO.DLL "$bare/" &&
  cp "$bin/tap-test/no_controls.dll" "$bare/KCNT_real.dll" || exit 1
(cd "$bare" && VELKARON_TAP_FILE='' "$VELKARON_WINE" ./tap_host.exe "$(win "$bare")" --controls >host.out 2>&1 </dev/null) ||
  { cat "$bare/host.out"; fail "the run against a driver without controls failed"; }
too_wide "$bare/host.out"
unwrap "$bare/host.out" >"$bare/notices.txt"
grep -qx "controls: SetLive 79002 Advance 0 LogGet -1 LogCount 0 Edge 79002 SetQuirks 0" "$bare/results.txt" ||
  { cat "$bare/results.txt"; fail "the controls did not answer as a driver without them"; }
[ "$(grep -c "^tap: the real driver has no simulator control CntSim_" "$bare/notices.txt")" -eq 1 ] &&
  [ "$(grep -c "^tap: KDIO_real.dll was not found: looked in " "$bare/notices.txt")" -eq 1 ] &&
  [ "$(grep -c "^tap: " "$bare/notices.txt")" -eq 2 ] ||
  { cat "$bare/host.out"; fail "not one notice for each tap: a driver without controls, a driver missing"; }

# The recorder behind the same tap takes the driver for a board's own, not
# the simulated one, although the tap exports the controls: a real board's
# time axis needs --board-rate, refused before any board is touched.
cp "$bin/velkaron-record.exe" "$bare/" || exit 1
(cd "$bare" && VELKARON_TAP_FILE='' "$VELKARON_WINE" ./velkaron-record.exe --counter 1:1 --seconds 1 \
  --out rec >record.out 2>&1 </dev/null)
rc=$?
[ "$rc" -eq 2 ] && grep -q -- "--board-rate" "$bare/record.out" ||
  { cat "$bare/record.out"; fail "the recorder behind the tap took a board's own driver (exit $rc)"; }

# A write of the recording that fails, on a disk full for a moment: the tap
# cuts the file back to its last whole record and records no more of that
# driver, saying so, and the host runs on. The file reads as an unfinished
# recording and replays up to the failure: the first call past it is the
# divergence.
full=$work/full
mkdir -p "$full/play"
clang -shared -fPIC -O2 -o "$work/full_disk.so" "$root/tests/tap/full_disk.c" -ldl || exit 1
(export LD_PRELOAD="$work/full_disk.so" TAP_FULL_DISK_AT=6000 && tapped "$full/rec" "") ||
  fail "the run with a failing write failed"
fullRec=("$full/rec"/tap-*.vtap)
too_wide "$full/rec/host.out"
notice=$(unwrap "$full/rec/host.out" |
  grep "^tap: writing the .* driver's recording failed: .*cut back to its last whole record")
[ -n "$notice" ] || { cat "$full/rec/host.out"; fail "no notice of the failed write"; }
stopped=counter
case "$notice" in *"digital I/O driver"*) stopped=dio ;; esac
# tap_info reads any file without a traceback: what it could read is
# listed, and a file that is not a whole recording exits 1 saying why.
# craft <in> <out> <record> <byte> <value>: byte <byte> of record number
# <record> set to <value>, its check sum made right again.
craft() {
  python3 - "$@" <<'PY'
import struct, sys, zlib
src, dst, index, byte, value = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:])
data = bytearray(open(src, "rb").read())
at = 0
for _ in range(index):
    at += 16 + struct.unpack_from("<I", data, at + 8)[0]
length = struct.unpack_from("<I", data, at + 8)[0]
data[at + byte] = value
struct.pack_into("<I", data, at + 12 + length, zlib.crc32(data[at:at + 12 + length]))
open(dst, "wb").write(data)
PY
}
info_fails() { # <name> <file> <expected text on stderr>
  tap_list "$2" "$work/$1"
  rc=$?
  [ "$rc" -eq 1 ] || fail "tap_info $1: exit $rc, expected 1"
  grep -q "$3" "$work/$1.err" || { cat "$work/$1.err"; fail "tap_info $1: no '$3'"; }
  grep -q "Traceback" "$work/$1.err" && fail "tap_info $1: a traceback"
  [ -s "$work/$1.list" ] || fail "tap_info $1: nothing listed"
}
info_fails unfinished "$work/unfinished.vtap" "incomplete: the .* driver's recording has no end record"
craft "$recording" "$work/driver9.vtap" 2 5 9
info_fails driver "$work/driver9.vtap" "damaged: unknown driver 9"
craft "$recording" "$work/type7.vtap" 2 4 7
info_fails type "$work/type7.vtap" "unknown record type 7"
grep -q "record of unknown type 7 at byte .*: not read" "$work/type.list" || fail "tap_info type: not listed"
[ "$(grep -c . "$work/type.list")" -eq "$(grep -c . "$work/recording.list")" ] ||
  fail "tap_info type: the records after the unknown one are not listed"

info_fails full "${fullRec[0]}" "incomplete: the .* driver's recording has no end record"
calls=$(grep -c "^$stopped call " "$work/full.list")
(cd "$full/play" && bash "$root/scripts/replay.sh" "${fullRec[0]}" --unfinished --host "$bin/tap_host.exe" \
  -- "$(win "$full/play")" "" >replay.out 2>replay.err)
rc=$?
[ "$rc" -eq 75 ] || { cat "$full/play/replay.out" "$full/play/replay.err"; fail "the replay after a failed write exited with $rc, expected 75"; }
driverName=$([ "$stopped" = dio ] && echo "digital I/O" || echo counter)
grep -q "divergence at call $((calls + 1)) of $calls of the $driverName driver" "$full/play/replay.err" &&
  grep -q "expected: no further call" "$full/play/replay.err" ||
  { cat "$full/play/replay.err"; fail "the replay after a failed write did not run to the failure ($calls calls)"; }

# The demo and the recorder, each recorded through the tap as "Record a
# fault" has a user do it (the tap as KCNT.DLL / KDIO.DLL in the host's
# folder, the drivers renamed beside it) and replayed: the same data and
# counts. replayed <name> <program> <arguments...>
replayed() {
  local name=$1 program=$2 dir=$work/$1
  shift 2
  recordedFile=""
  mkdir -p "$dir/rec" "$dir/play"
  cp "$bin/$program" "$bin/Velkaron.dll" "$bin/tap/KCNT.DLL" "$bin/tap/KDIO.DLL" "$dir/rec/" &&
    cp "$bin/KCNT.DLL" "$dir/rec/KCNT_real.dll" && cp "$bin/KDIO.DLL" "$dir/rec/KDIO_real.dll" || exit 1
  # Exit 1: the host's own checks of a live run failed (a machine loaded
  # beyond what the host's timing allows); the replay must still give what
  # was recorded, and pass where the recorded run passed.
  (cd "$dir/rec" && unset VELKARON_TAP_FILE && "$VELKARON_WINE" "./$program" "$@" >run.out 2>run.err </dev/null)
  local recorded=$?
  [ "$recorded" -le 1 ] || { cat "$dir/rec/run.out" "$dir/rec/run.err"; fail "$name: the tapped run exited with $recorded"; return; }
  local made=("$dir/rec"/tap-*.vtap)
  [ -s "${made[0]}" ] || { fail "$name: the tapped run recorded nothing"; return; }
  recordedExit=$recorded recordedFile=${made[0]}
  played_as_recorded "$name" "${made[0]}" "$dir/play" "$program" "$@"
}
# played_as_recorded <name> <recording> <dir> <program> <arguments...>: the
# replay of <recording> in <dir> exits as the tapped run did (or better) and
# writes its files; $recordedExit and $work/<name>/rec/out are that run's.
played_as_recorded() {
  local name=$1 recording=$2 dir=$3 program=$4
  shift 4
  mkdir -p "$dir"
  (cd "$dir" && bash "$root/scripts/replay.sh" "$recording" --host "$bin/$program" -- "$@" \
    >run.out 2>run.err)
  local played=$?
  [ "$played" -le "$recordedExit" ] ||
    { cat "$dir/run.out" "$dir/run.err"; fail "$name: the replay exited with $played, the tapped run with $recordedExit"; return; }
  python3 "$root/tests/tap/check_replayed_files.py" "$work/$name/rec/out" "$dir/out" ||
    fail "$name: the replay wrote other files"
}
replayed demo velkaron_demo.exe --seconds 0.4 --channels 4 --out out
# Rings that hold the whole run: a reader held up by a loaded machine loses
# nothing in either run.
recorderArgs=(--counter 1:4 --dio 2 --rate 100000 --dio-rate 200000 --seconds 1 --ring 400000 --out out)
replayed recorder velkaron-record.exe "${recorderArgs[@]}"
# The same recording with a query of another thread between the counter's
# stop and the stopping thread's last position query, as a loaded machine
# may order them: the library's last transfer is asked first and still
# takes every frame the driver wrote.
if python3 "$root/tests/tap/query_after_stop.py" "$recordedFile" "$work/after-stop.vtap"; then
  played_as_recorded recorder "$work/after-stop.vtap" "$work/recorder/after-stop" velkaron-record.exe \
    "${recorderArgs[@]}"
else
  fail "recorder: cannot put a query after the stop"
fi

# The recording of a host that waited an hour after the direct board's
# first position and ended after counter call 20, replayed by one that asks
# the second position at once and goes on: the position is not given sooner
# than it came, and the first call past the end is the divergence.
grep -q "^counter call 5: CntGetSamplingWritePointer(id 7)" "$work/recording.list" ||
  fail "the direct board's first position is not counter call 5"
python3 "$root/tests/tap/reshape_recording.py" "$recording" "$work/late.vtap" 5 3600 20 || fail "cannot reshape"
mkdir -p "$work/late"
(cd "$work/late" && bash "$root/scripts/replay.sh" "$work/late.vtap" --unfinished --host "$bin/tap_host.exe" -- \
  "$(win "$work/late")" --ask-once >replay.out 2>replay.err)
rc=$?
[ "$rc" -eq 75 ] || { cat "$work/late/replay.out" "$work/late/replay.err"; fail "late: exit $rc, expected 75"; }
grep -q "direct board: the second position answered 100 at once" "$work/late/replay.out" ||
  { cat "$work/late/replay.out"; fail "late: a position was answered sooner than it came in the recording"; }
grep -q "divergence at call 21 of 20 of the counter driver" "$work/late/replay.err" &&
  grep -q "expected: no further call" "$work/late/replay.err" ||
  { cat "$work/late/replay.err"; fail "late: the divergence is not the first call past the end"; }

# Cut or damaged recordings are refused before any answer.
refused() { # <name> <file> <expected text>
  (cd "$work" && bash "$root/scripts/replay.sh" "$2" --host "$bin/tap_host.exe" -- "$(win "$work")" \
    >"$1.out" 2>&1)
  rc=$?
  [ "$rc" -eq 74 ] || { cat "$work/$1.out"; fail "$1: exit $rc, expected 74"; }
  grep -q "refused: $3" "$work/$1.out" || { cat "$work/$1.out"; fail "$1: no '$3' in the refusal"; }
  grep -q "Unhandled\|crashed" "$work/$1.out" && fail "$1: the host crashed"
}
head -c $((size - 9)) "$recording" >"$work/cut.vtap"
refused cut "$work/cut.vtap" "truncated"
cp "$recording" "$work/damaged.vtap"
printf '\xA5' | dd of="$work/damaged.vtap" bs=1 seek=$((size / 2)) conv=notrunc status=none
# The byte hit decides the words: a payload's or a check sum's "damaged", a
# length's "truncated (or a record length damaged)".
refused damaged "$work/damaged.vtap" ".*damaged"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "ok: tapped run recorded, replayed identically, divergence reported, damaged files refused"
