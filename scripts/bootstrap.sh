#!/usr/bin/env bash
# Installs, with apt-get, whatever this machine lacks to build and test the
# project: the MinGW-w64 cross compiler, Wine, CMake, the GoogleTest sources
# and clang/LLVM (MSVC-target checks and the MSVC import library; libFuzzer for
# the native lane).
# Idempotent and quiet: it does nothing when everything is present.
set -euo pipefail

need=()
have() { command -v "$1" >/dev/null 2>&1; }
have x86_64-w64-mingw32-g++-posix || need+=(g++-mingw-w64-x86-64-posix)
have x86_64-w64-mingw32-dlltool   || need+=(binutils-mingw-w64-x86-64)
{ [ -x /usr/lib/wine/wine64 ] || have wine64; } || need+=(wine64)
have wine      || need+=(wine)
have cmake     || need+=(cmake)
have make      || need+=(make)
have clang     || need+=(clang)
have llvm-dlltool || need+=(llvm)
have lld-link || have ld.lld || need+=(lld)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
[ -f /usr/lib/x86_64-linux-gnu/libgtest.a ] || need+=(libgtest-dev)
compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null || need+=(libclang-rt-14-dev)

if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bootstrap: missing packages: ${need[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "bootstrap: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq "${need[@]}" >/dev/null
fi
