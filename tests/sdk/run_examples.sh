#!/usr/bin/env bash
# Installs the built project into a fresh prefix, builds the example hosts
# the package carries (examples/) against it, as separate CMake projects
# found through CMAKE_PREFIX_PATH with the package's own toolchain file, as
# a user of the package alone would, and runs them under Wine with the
# installed DLLs beside them. Each example exits 0 only when its
# acquisition was complete, and prints the version it was built with; the C
# example, run with no driver beside it, names Velkaron_ErrNoDriver.
# Usage: run_examples.sh <work dir> <build dir> <source dir> <version>
set -u
work=$1 build=$2 root=$3 version=$4
. "$root/tests/sdk/fresh_install.sh"
for f in bin/Velkaron.dll bin/velkaron-record.exe bin/velkaron-panel.exe lib/libVelkaron.dll.a lib/Velkaron.lib \
    include/velkaron.h include/velkaron.hpp include/velkaron_events.hpp lib/cmake/Velkaron/VelkaronConfig.cmake \
    lib/cmake/Velkaron/VelkaronConfigVersion.cmake lib/pkgconfig/velkaron.pc \
    sim/KCNT.DLL sim/KDIO.DLL sim/libKCNT.dll.a sim/libKDIO.dll.a sim/KCNT.lib sim/KDIO.lib \
    sim/boardsim.h sim/boardsim_waves.h lib/pkgconfig/velkaron-sim.pc \
    README.md LICENSE CHANGELOG.md docs/api.md docs/simulator.md docs/benchmark.md \
    docs/architecture.md docs/recorder.md docs/panel.md docs/tap-format.md docs/reference/index.html \
    docs/reference/velkaron_8h.html boardsim/README.md cmake/mingw-w64-x86_64.cmake \
    examples/c_host/main.c examples/c_host/CMakeLists.txt examples/cpp_host/main.cpp \
    examples/CMakeLists.txt examples/common/example.c examples/counter_sampling/board_real.c \
    lib/cmake/Velkaron/VelkaronConfigVersion.cmake; do
  [ -f "$prefix/$f" ] || fail "installation lacks $f"
done
# What a host copies for a real board holds no simulated driver: those stay
# in sim/, where Windows does not find them before the real ones.
for f in "$prefix"/bin/* "$prefix"/lib/* "$prefix"/include/*; do
  case "$(basename "$f")" in
    KCNT.*|KDIO.*|libKCNT*|libKDIO*|boardsim*) fail "simulator file outside sim/: ${f#"$prefix"/}" ;;
  esac
done

grep -q "^Version: $version\$" "$prefix/lib/pkgconfig/velkaron.pc" ||
  fail "velkaron.pc does not carry version $version"
grep -qF "set(PACKAGE_VERSION \"$version\")" "$prefix/lib/cmake/Velkaron/VelkaronConfigVersion.cmake" ||
  fail "VelkaronConfigVersion.cmake does not carry version $version"

for example in c_host cpp_host; do
  out="$work/$example"
  if ! cmake -S "$prefix/examples/$example" -B "$out" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$prefix/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_PREFIX_PATH="$prefix" > "$out.configure.log" 2>&1; then
    cat "$out.configure.log"; fail "$example: configure"; continue
  fi
  if ! cmake --build "$out" > "$out.build.log" 2>&1; then
    cat "$out.build.log"; fail "$example: build"; continue
  fi
  for dll in Velkaron.dll KCNT.DLL KDIO.DLL; do
    [ -f "$out/$dll" ] || fail "$example: $dll not copied beside the program"
  done
  bash "$root/scripts/wine-run.sh" "$out/$example.exe" > "$out.run.log" 2>&1
  rc=$?
  cat "$out.run.log"
  [ "$rc" -eq 0 ] || fail "$example exited with $rc"
  # (Windows programs end their lines with CR LF.)
  tr -d '\r' < "$out.run.log" | grep -qx "$example: Velkaron $version" ||
    fail "$example did not print version $version"
done

# The C example on a PC with no driver: it starts, and says what is missing.
nodriver="$work/no_driver"
mkdir -p "$nodriver" && cp "$work/c_host/c_host.exe" "$prefix/bin/Velkaron.dll" "$nodriver/"
(cd "$nodriver" && bash "$root/scripts/wine-run.sh" ./c_host.exe) > "$nodriver.log" 2>&1
rc=$?
cat "$nodriver.log"
[ "$rc" -eq 1 ] || fail "c_host without a driver exited with $rc, expected 1"
grep -q "Velkaron_Init failed: Velkaron_ErrNoDriver (30010)" "$nodriver.log" ||
  fail "c_host without a driver does not name Velkaron_ErrNoDriver"

# The examples of each part of the library, one CMake project: built with
# the simulated boards' board files and run, each proving with the library's
# accounting that it lost nothing; then built with the real-board files and
# run with no driver beside them, where each must name the missing driver.
examples="$prefix/examples"
parts="counter_sampling dio_input dio_output events"
for board in sim real; do
  out="$work/parts-$board"
  if ! cmake -S "$examples" -B "$out" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$prefix/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_PREFIX_PATH="$prefix" -DVELKARON_EXAMPLE_BOARD=$board \
      > "$out.configure.log" 2>&1; then
    cat "$out.configure.log"; fail "examples ($board): configure"; continue
  fi
  if ! cmake --build "$out" > "$out.build.log" 2>&1 || grep -q 'warning:' "$out.build.log"; then
    cat "$out.build.log"; fail "examples ($board): build"; continue
  fi
  for part in $parts; do
    log="$out/$part.log"
    bash "$root/scripts/wine-run.sh" "$out/$part.exe" > "$log" 2>&1
    rc=$?
    cat "$log"
    tr -d '\r' < "$log" | grep -q "^$part: Velkaron $version, " ||
      fail "$part ($board) did not print version $version"
    if [ $board = sim ]; then
      [ "$rc" -eq 0 ] || fail "$part exited with $rc"
    else
      [ "$rc" -eq 1 ] || fail "$part ($board, no driver) exited with $rc, not 1"
      grep -q 'Velkaron_ErrNoDriver' "$log" || fail "$part ($board, no driver) did not name the error"
    fi
  done
done
for part in counter_sampling dio_input; do
  grep -q 'lost 0' "$work/parts-sim/$part.log" || fail "$part did not report lost 0"
done

# A program whose DLL is missing or damaged: the runner says which, and why.
broken="$work/broken"
mkdir -p "$broken" && cp "$work/parts-real/counter_sampling.exe" "$broken/" || exit 1
for case in missing damaged; do
  if [ $case = damaged ]; then
    { printf 'MZ'; head -c 4094 /dev/zero; } > "$broken/Velkaron.dll"
    want="Velkaron.dll, which it needs, is not a valid 64-bit Windows DLL"
  else
    rm -f "$broken/Velkaron.dll"
    want="Velkaron.dll, which it needs, was not found"
  fi
  said=$(bash "$root/scripts/wine-run.sh" "$broken/counter_sampling.exe" 2>&1)
  rc=$?
  [ "$rc" -eq 53 ] && echo "$said" | grep -qF "wine-run: $want" ||
    { echo "$said"; fail "a $case Velkaron.dll: exit $rc, not the runner's reason"; }
done

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "ok: the example hosts built against the installed package alone and ran; without a"
echo "ok: driver each names Velkaron_ErrNoDriver"
