#!/usr/bin/env bash
# Configures and builds the cross build in ./build (or $VELKARON_BUILD); installs
# nothing (test.sh and demo.sh do), only names what the machine lacks.
# Shows what it compiles and links as it goes; the whole output (warnings
# included) only when the build fails. VELKARON_BUILD_JOBS: parallel build
# jobs (default: every core).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELKARON_BUILD:-$root/build}"
bash "$root/scripts/bootstrap.sh" --check
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
[ -f "$build/CMakeCache.txt" ] || echo "build: configuring $build"
if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
       -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >"$log" 2>&1; then
  cat "$log" >&2
  echo "build: configuring failed" >&2
  exit 1
fi
# Progress lines only ("build: [ 42%] Building CXX object src/frame/x.cpp.obj"),
# and none at all when everything is up to date.
built="$(mktemp)"
trap 'rm -f "$log" "$built"' EXIT
set +e
cmake --build "$build" -j "${VELKARON_BUILD_JOBS:-$(nproc)}" "$@" 2>&1 | tee "$log" |
  { grep --line-buffered -E '^\[ *[0-9]+%\] (Building|Linking)' || true; } |
  sed -u -E 's|CMakeFiles/[^/]+\.dir/||; s|^|build: |' | tee "$built"
rc=${PIPESTATUS[0]}
set -e
if [ "$rc" -ne 0 ]; then
  cat "$log" >&2
  echo "build failed" >&2
  exit 1
fi
if [ -s "$built" ]; then echo "build: $build"; fi
