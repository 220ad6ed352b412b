#!/usr/bin/env bash
# The code a host copies from the documentation, as written:
#  - every fenced block marked "<!-- extract: NAME.c -->" or
#    "<!-- extract: NAME.cpp -->" in README.md and docs/simulator.md is
#    compiled with the MinGW compilers against an installed package
#    (warnings are errors) and run under Wine against the live simulated
#    board; each example checks its own frames and exits non-zero on a loss;
#  - README.md's examples once more with every line whose comment starts
#    with "sim" deleted: what is left must build without the simulator (no
#    sim/ headers or import libraries; linked against Velkaron.dll alone), and
#    the C program must run and end cleanly where no board writes frames;
#  - README.md's build lines (the block marked "<!-- run: NAME.sh -->") run as
#    a shell script on those programs, with P set to the installed package,
#    in a home folder of the test's own (the lines work in ~/host), then the
#    pkg-config line of docs/building.md in the same folder.
# Usage: run_readme_examples.sh <work dir> <build dir> <source dir> <C compiler> <C++ compiler>
set -u
work=$1 build=$2 root=$3 cc=$4 cxx=$5
. "$root/tests/sdk/fresh_install.sh"

# extract <marker word> <fence language> <file> <out dir>: each marked block
# goes to <out dir>/<NAME>.
extract() {
  awk -v word="$1" -v lang="$2" -v dir="$4" '
    $0 ~ "^<!-- " word ": [A-Za-z0-9_]+\\.[a-z]+ -->$" { name = $3; next }
    name != "" && $0 == "```" lang { file = dir "/" name; printf "" > file; inside = 1; next }
    inside && /^```$/ { close(file); inside = 0; name = ""; next }
    inside { print >> file; next }
    { name = "" }
  ' "$3"
}
for f in README.md docs/simulator.md; do
  extract extract c "$root/$f" "$work"
  extract extract cpp "$root/$f" "$work"
done
extract run sh "$root/README.md" "$work"
extract run sh "$root/docs/building.md" "$work"

# The examples the documentation promises; a marker that went missing is a failure.
for name in readme_counter.c readme_counter.cpp readme_deterministic.c readme_by_hand.sh \
    building_pkg_config.sh; do
  [ -s "$work/$name" ] || fail "no extracted $name in the documentation"
done
cp "$prefix"/bin/Velkaron.dll "$prefix"/sim/KCNT.DLL "$prefix"/sim/KDIO.DLL "$work"/

sim_flags="-I $prefix/include -I $prefix/sim -L $prefix/lib -L $prefix/sim -lVelkaron -lKCNT"
# compile <source> <exe> <flags...>
compile() {
  local source=$1 exe=$2; shift 2
  local compiler=$cc std=-std=c99 extra=""
  case "$source" in *.cpp) compiler=$cxx std=-std=c++17 extra=-static ;; esac
  # shellcheck disable=SC2086
  "$compiler" $std -Wall -Wextra -Werror "$source" "$@" $extra -o "$exe" > "$exe.build.log" 2>&1 ||
    { cat "$exe.build.log"; return 1; }
}
run() { # <exe>
  echo "== $(basename "$1")"
  bash "$root/scripts/wine-run.sh" "$1"
}

for source in "$work"/*.c "$work"/*.cpp; do
  name=$(basename "$source"); exe="$work/${name%.*}_${name##*.}.exe"
  # shellcheck disable=SC2086
  compile "$source" "$exe" $sim_flags || { fail "$name: does not compile as written"; continue; }
  run "$exe" || fail "$name exited with $?"
done

# Without the simulator lines: the program a real board runs.
mkdir -p "$work/real"
for name in readme_counter.c readme_counter.cpp; do
  [ -s "$work/$name" ] || continue
  grep -Ev '(/\*|//) sim\b' "$work/$name" > "$work/real/$name"
  grep -q 'Sim_\|boardsim' "$work/real/$name" &&
    fail "$name: simulator calls left after deleting the lines marked sim"
  exe="$work/real/${name%.*}_${name##*.}.exe"
  compile "$work/real/$name" "$exe" -I "$prefix/include" -L "$prefix/lib" -lVelkaron ||
    { fail "$name: does not build without the simulator lines"; continue; }
  imports=$("$VELKARON_PE_PYTHON" "$root/tests/pe_tables.py" imports "$exe" | awk '{print $1}' | sort -u)
  if echo "$imports" | grep -qx 'KCNT.DLL\|KDIO.DLL'; then
    fail "$name without the simulator lines still imports a driver library"
  fi
done
# Against drivers that write nothing (the simulated board is not clocked
# without those lines), the C program reads no frame and ends cleanly.
if [ -f "$work/real/readme_counter_c.exe" ]; then
  cp "$work"/*.dll "$work"/*.DLL "$work/real/"
  out=$(run "$work/real/readme_counter_c.exe" | tr -d '\r') || fail "readme_counter.c without the simulator lines exited with $?"
  echo "$out"
  echo "$out" | grep -q '^0 frames read, 0 stored, board count 0$' ||
    fail "readme_counter.c without the simulator lines: unexpected output"
fi

# The build lines, from a clone (build/ and scripts/ reached through links)
# into ~/host, where the reader saved the programs as host.c and host.cpp.
mkdir -p "$work/by_hand/home/host"
cp "$work/readme_counter.c" "$work/by_hand/home/host/host.c" 2>/dev/null
cp "$work/readme_counter.cpp" "$work/by_hand/home/host/host.cpp" 2>/dev/null
ln -sfn "$build" "$work/by_hand/build"
ln -sfn "$root/scripts" "$work/by_hand/scripts"
if [ -s "$work/readme_by_hand.sh" ]; then
  grep -q '^P=/tmp/velkaron$' "$work/readme_by_hand.sh" || fail "readme_by_hand.sh does not set P=/tmp/velkaron"
  sed "s|^P=/tmp/velkaron\$|P='$work/by_hand/velkaron'|" "$work/readme_by_hand.sh" > "$work/by_hand/run.sh"
  echo "== README build lines"
  # `wine` as the reader runs it, in the project's prefix (the same as the rest).
  (. "$root/scripts/wine-env.sh" && cd "$work/by_hand" &&
     HOME="$work/by_hand/home" PATH="$(dirname "$cc"):$PATH" bash -e run.sh) ||
    fail "the README's build lines failed"
  for exe in host.exe host_cpp.exe; do
    [ -f "$work/by_hand/home/host/$exe" ] || fail "the README's build lines made no ~/host/$exe"
  done
  ls "$work/by_hand" | grep -qv '^\(build\|scripts\|home\|run.sh\|velkaron\)$' &&
    fail "the README's build lines left files in the clone: $(ls "$work/by_hand")"
  (cd "$work/by_hand/home/host" && P="$work/by_hand/velkaron" PATH="$(dirname "$cc"):$PATH" \
     bash -e "$work/building_pkg_config.sh") && [ -f "$work/by_hand/home/host/host_pc.exe" ] ||
    fail "docs/building.md's pkg-config line failed"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "ok: the documentation's examples and build lines work as written"
