#!/usr/bin/env bash
# Runs the demo under Wine: a short run whose files and lines are checked by
# check_demo_files.py, a run with --csv-every, and option errors that must
# stop it before any acquisition.
# Usage: check_demo.sh <work dir> <velkaron_demo.exe> <python3> <source dir>
set -u
work=$1 demo=$2 python=$3 root=$4
. "$root/scripts/wine-env.sh"
velkaron_wine_prefix
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
. "$root/tests/support/lines.sh"

# run <name> <args...>: stdout in <name>.out, stderr in <name>.err, exit code in rc.
run() {
  local name=$1; shift
  "$VELKARON_WINE" "$demo" "$@" >"$name.out" 2>"$name.err" </dev/null
  rc=$?
}

run full --seconds 0.4 --channels 4 --out full
[ "$rc" -eq 0 ] || { cat full.out full.err; fail "demo run exited with $rc"; }
"$python" "$root/tests/demo/check_demo_files.py" full.out full 1 || fail "files of the run"
# The plot renders (the picture a user opens), when rsvg-convert is there.
if command -v rsvg-convert >/dev/null 2>&1; then
  rsvg-convert full/counter.svg -o full/counter.png 2>full/render.err && [ -s full/counter.png ] ||
    { cat full/render.err; fail "the plot does not render"; }
fi

# A relative --out is taken from the folder the demo runs in; a CSV of an
# earlier run there is removed, not left beside the new files.
mkdir -p sub/every && echo "frame,ch0" >sub/every/counter.csv
run every --seconds 0.3 --channels 1 --csv-every 7 --out sub/every
[ ! -e sub/every/counter.csv ] || fail "an earlier run's counter.csv is left beside the new files"
grep -q "removed .*counter.csv" every.out || fail "the summary does not say the earlier CSV was removed"
[ "$rc" -eq 0 ] || { cat every.out every.err; fail "--csv-every run exited with $rc"; }
"$python" "$root/tests/demo/check_demo_files.py" every.out sub/every 7 || fail "files of the --csv-every run"

# A folder with Unicode names: the files are made in it (and in no folder
# of a mangled name beside it), the sidecar is UTF-8 JSON listing them, and
# the summary names each by the folder as given.
uni="café/中文"
run unicode --seconds 0.2 --channels 2 --out "$uni"
[ "$rc" -eq 0 ] || { cat unicode.out unicode.err; fail "a Unicode folder: exit $rc, expected 0"; }
"$python" "$root/tests/demo/check_demo_files.py" unicode.out "$uni" 1 || fail "files of the Unicode folder"
"$python" - "$uni" unicode.out <<'PY' || fail "a Unicode folder's sidecar or summary"
import json, os, sys
folder, out = sys.argv[1], sys.argv[2]
meta = json.loads(open(os.path.join(folder, "counter.json"), "rb").read().decode("utf-8"))
summary = open(out, "rb").read().decode("utf-8")
assert set(meta["files"]) == {"counter.csv", "counter.npy", "counter.json", "counter.svg"}, meta["files"]
missing = [n for n in meta["files"] if f"{folder}/{n}" not in summary]
assert not missing, f"the summary does not name {missing} in {folder}: {summary}"
top = folder.split("/")[0]
assert os.listdir(top) == ["中文"], os.listdir(top)
assert [n for n in os.listdir(".") if n.startswith("caf")] == [top], os.listdir(".")
PY

# Option errors: exit 2 at once, on stderr, naming the problem; no acquisition.
touch not-a-folder
check_error() { # <name> <expected text> <args...>
  local name=$1 want=$2; shift 2
  run "$name" "$@"
  [ "$rc" -eq 2 ] || fail "$name: exit $rc, expected 2"
  grep -qF -- "$want" "$name.err" || { cat "$name.err"; fail "$name: stderr lacks '$want'"; }
  grep -q "Registered" "$name.out" && fail "$name: the demo started acquiring"
  too_wide "$name.err"
}
check_error out-file "not-a-folder" --out not-a-folder/x --seconds 0.2
check_error out-option "--out needs a value, got the option '--seconds'" --out --seconds 2
check_error rate-cap "40000000" --rate 10000000 --channels 8
check_error csv-rows "--csv-every" --rate 1000000 --seconds 5
# The tools' one dialect: a repeated option is refused, whichever form it
# takes, and so is a folder name Windows would silently change.
check_error twice "--rate is given twice" --rate 100 --rate=200
check_error out-space "'demo-out ' ends in a space" --out "demo-out "
VELKARON_DEMO_COMMAND="bash scripts/demo.sh" run help --help
grep -qF "R x C is at most 40000000" help.out || fail "--help does not state the rate x channels cap"
grep -qF "Usage: bash scripts/demo.sh" help.out || fail "--help does not name the command that started it"
too_wide help.out

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "ok: demo files, lines and option errors"
