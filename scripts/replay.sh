#!/usr/bin/env bash
# Runs a host against a driver tap recording: the simulated drivers answer
# every call from the recording, so the library, driven by the same host,
# delivers what it delivered where the recording was made.
#   replay.sh FILE [--host PROGRAM] [--unfinished] [-- ARGUMENTS...]
# Without --host, the recorded host program (found by its name in the
# build's bin folder) runs with its recorded arguments. --unfinished takes
# the recording of a process that did not end normally (crashed, killed):
# it has no end records and its last record may be cut; the replay then
# reports the host's first call past the recording's end as a divergence. The host runs in
# the current folder; the library and the simulated drivers come from the
# build, so the host's own folder must not hold driver DLLs of its own.
# Exit codes: the host's own; 74 the recording was refused (damaged, cut,
# incomplete); 75 the host made a call the recording does not hold (the
# report on stderr names the first one); 2 bad usage.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELKARON_BUILD:-$root/build}"
usage() { echo "usage: replay.sh FILE [--host PROGRAM] [--unfinished] [-- ARGUMENTS...]" >&2; exit 2; }
[ $# -ge 1 ] || usage
file=$1; shift
host=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --host) [ $# -ge 2 ] || usage; host=$2; shift ;;
    --unfinished) export VELKARON_REPLAY_UNFINISHED=1 ;;
    --) shift; args=("$@"); break ;;
    *) usage ;;
  esac
  shift
done
[ -f "$file" ] && [ -r "$file" ] || { echo "replay: $file: no such readable file" >&2; exit 2; }
if [ -z "$host" ]; then
  command=$(python3 "$root/scripts/tap_info.py" command "$file") ||
    { echo "replay: the recording was refused (see above)" >&2; exit 74; }
  # The recorded command line, Windows quoting: the program, then its arguments.
  mapfile -t words < <(python3 -c 'import shlex,sys; [print(w.strip("\"")) for w in shlex.split(sys.argv[1], posix=False)]' "$command")
  [ ${#words[@]} -ge 1 ] || { echo "replay: $file names no host program; use --host" >&2; exit 2; }
  name="${words[0]##*[\\/]}"
  host="$build/bin/$name"
  [ -f "$host" ] || { echo "replay: the recorded host $name is not in $build/bin; use --host" >&2; exit 2; }
  [ ${#args[@]} -gt 0 ] || args=("${words[@]:1}")
fi
[ -f "$host" ] || { echo "replay: host $host not found" >&2; exit 2; }
[ -f "$build/bin/KCNT.DLL" ] && [ -f "$build/bin/Velkaron.dll" ] ||
  { echo "replay: the build in $build lacks Velkaron.dll or the simulated drivers" >&2; exit 2; }
abs="$(realpath "$file")"
bin="$(realpath "$build/bin")"
export VELKARON_REPLAY="Z:${abs//\//\\}"
export WINEPATH="Z:${bin//\//\\}"
echo "replay: $file with $(basename "$host")" >&2
VELKARON_RUN_STDERR=1 bash "$root/scripts/wine-run.sh" "$host" ${args[@]+"${args[@]}"}
rc=$?
case $rc in
  74) echo "replay: the recording was refused (see above)" >&2 ;;
  75) echo "replay: the host left the recording (see above)" >&2 ;;
esac
exit $rc
