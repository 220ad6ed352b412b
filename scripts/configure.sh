#!/usr/bin/env bash
# Configures and builds the cross build in ./build (or $VELKARON_BUILD).
# The build's own output is shown only when it fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELKARON_BUILD:-$root/build}"
bash "$root/scripts/bootstrap.sh"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
         -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" &&
       cmake --build "$build" -j "$(nproc)" "$@"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "build failed" >&2
  exit 1
fi
echo "build: $build"
