#!/usr/bin/env bash
# Installs, with apt-get, whatever this machine lacks to build and test the
# project: the MinGW-w64 cross compiler, Wine, CMake, the GoogleTest sources,
# clang/LLVM (MSVC-target checks and the MSVC import library; libFuzzer for
# the native lane), Python 3 with numpy and pefile (the PE table checks),
# pkg-config, Doxygen (the API reference) and rsvg-convert (checks of the
# demo's and the recorder's files, the plot rendered, and of the package),
# Boost's and nlohmann-json's headers and python3-websockets (the panel and
# its test), Chromium with Node.js and npm (the panel's page in a browser).
# Takes the versions of the machine's
# Debian release.
# Idempotent: it does nothing, and prints nothing, when everything is present.
# Only the two README commands (test.sh, demo.sh) and CI install; the other
# scripts call it with --check, which names what is missing and installs
# nothing.
set -euo pipefail
check_only=false
[ "${1:-}" != --check ] || check_only=true

have() { command -v "$1" >/dev/null 2>&1; }
fuzzer_lib() { compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null; }

need=()
have x86_64-w64-mingw32-g++-posix || need+=(g++-mingw-w64-x86-64-posix)
have x86_64-w64-mingw32-dlltool   || need+=(binutils-mingw-w64-x86-64)
{ [ -x /usr/lib/wine/wine64 ] || have wine64; } || need+=(wine64)
have wine      || need+=(wine)
have cmake     || need+=(cmake)
have make      || need+=(make)
have clang     || need+=(clang)
have llvm-dlltool || need+=(llvm)
have lld-link || have ld.lld || need+=(lld)
have python3   || need+=(python3)
# Debian's python3 (a python3 earlier on PATH may be a private one).
/usr/bin/python3 -c 'import pefile' >/dev/null 2>&1 || need+=(python3-pefile)
have pkg-config || need+=(pkg-config)
# The API reference is generated from the headers.
have doxygen   || need+=(doxygen)
have rsvg-convert || need+=(librsvg2-bin)
# numpy reads the recorder's files in its test, as a user's script would.
/usr/bin/python3 -c 'import numpy' 2>/dev/null || need+=(python3-numpy)
# The panel: Beast over Asio and nlohmann-json (header-only), and its test's
# Python client.
[ -f /usr/include/boost/beast.hpp ] || need+=(libboost-dev)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
/usr/bin/python3 -c 'import websockets' 2>/dev/null || need+=(python3-websockets)
# The panel's browser test: Debian's Chromium, headless, driven from Node.js
# by puppeteer-core (which the test installs with npm into the build folder).
have chromium  || need+=(chromium)
have node      || need+=(nodejs)
have npm       || need+=(npm)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
# The tools write their JSON files with nlohmann-json.
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
[ -f /usr/lib/x86_64-linux-gnu/libgtest.a ] || need+=(libgtest-dev)

if [ ${#need[@]} -eq 0 ] && fuzzer_lib; then
  exit 0
fi
if $check_only || [ "$(id -u)" -ne 0 ]; then
  fuzzer_lib || need+=("libclang-rt-N-dev (libFuzzer)")
  echo "bootstrap: missing packages: ${need[*]}" >&2
  echo "bootstrap: install them with 'bash scripts/test.sh' or 'bash scripts/bootstrap.sh'" \
       "as root" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive

# apt-get's own lines, one for each package it downloads, unpacks and sets
# up, so the install never sits silent; apt-get's exit code is kept.
install() {
  echo "bootstrap: installing $# packages with what they need (on a fresh machine"
  echo "bootstrap: about 400 packages, 2-4 minutes):"
  echo "$*" | fold -s -w 64 | sed 's/^/bootstrap:   /'
  set +e
  apt-get install -y -q "$@" 2>&1 | tee "$apt_log" |
    { grep --line-buffered -E '^(Get:|Unpacking |Setting up )' || true; } |
    sed -u -E 's/^Get:[0-9]+ [^ ]+ [^ ]+ [^ ]+ /Get: /; s/:amd64//; s/ \.\.\.$//; s/^/bootstrap:   /;
      s/^(.{80}).+$/\1/'
  local rc=${PIPESTATUS[0]}
  set -e
  if [ "$rc" -ne 0 ]; then
    cat "$apt_log" >&2
    echo "bootstrap: apt-get install failed (exit code $rc)" >&2
    exit 1
  fi
}
apt_log=$(mktemp)
trap 'rm -f "$apt_log"' EXIT

echo "bootstrap: apt-get update"
apt-get update -q >/dev/null
[ ${#need[@]} -eq 0 ] || install "${need[@]}"

# libFuzzer comes with the clang runtime of the clang version installed,
# whatever the release's version is.
if ! fuzzer_lib; then
  major=$(clang -dumpversion | cut -d. -f1)
  install "libclang-rt-$major-dev"
fi
echo "bootstrap: done"
