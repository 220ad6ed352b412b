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
for f in bin/Velkaron.dll bin/velkaron-record.exe lib/libVelkaron.dll.a lib/Velkaron.lib \
    include/velkaron.h include/velkaron.hpp include/velkaron_events.hpp lib/cmake/Velkaron/VelkaronConfig.cmake \
    lib/cmake/Velkaron/VelkaronConfigVersion.cmake lib/pkgconfig/velkaron.pc \
    sim/KCNT.DLL sim/KDIO.DLL sim/libKCNT.dll.a sim/libKDIO.dll.a sim/KCNT.lib sim/KDIO.lib \
    sim/boardsim.h sim/boardsim_waves.h lib/pkgconfig/velkaron-sim.pc \
    README.md LICENSE CHANGELOG.md docs/api.md docs/simulator.md docs/benchmark.md \
    docs/architecture.md docs/recorder.md docs/tap-format.md docs/reference/index.html \
    docs/reference/velkaron_8h.html boardsim/README.md cmake/mingw-w64-x86_64.cmake \
    examples/c_host/main.c examples/c_host/CMakeLists.txt examples/cpp_host/main.cpp \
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

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "ok: both examples built against the installed package alone and ran; without a driver"
echo "ok: the C example names Velkaron_ErrNoDriver"
