#!/usr/bin/env bash
# The build's MSVC path: configures the whole tree with an MSVC-compatible
# toolchain (clang-cl and the LLVM tools that take MSVC's command lines) and
# checks the generated build: MSVC warning flags, no assembler source, and no
# GNU-only flag or tool anywhere.
# Usage: check_configure.sh <work dir> <source dir>
set -u
work=$1 root=$2
here="$(cd "$(dirname "$0")" && pwd)"
rm -rf "$work" && mkdir -p "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

major=$(clang -dumpversion 2>/dev/null | cut -d. -f1)
tool() { command -v "$1" || command -v "$1-$major"; }
cl=$(tool clang-cl)
if [ -z "$cl" ] && command -v clang >/dev/null; then
  # clang takes MSVC's command line when called by the name clang-cl.
  mkdir -p "$work/bin" && ln -s "$(readlink -f "$(command -v clang)")" "$work/bin/clang-cl"
  cl=$work/bin/clang-cl
fi
for t in "$cl" "$(tool llvm-lib)" "$(tool lld-link)" "$(tool llvm-rc)"; do
  [ -n "$t" ] || { echo "FAIL: clang-cl, llvm-lib, lld-link or llvm-rc missing"; exit 1; }
done

if ! cmake -S "$root" -B "$work/build" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$here/clang-cl.cmake" \
    -DVELKARON_CLANG_CL="$cl" > "$work/configure.log" 2>&1; then
  cat "$work/configure.log"; echo "FAIL: the tree does not configure for MSVC"; exit 1
fi

# Every compile and link line of the generated build.
find "$work/build" \( -name flags.make -o -name build.make -o -name link.txt \) -print0 |
  xargs -0 cat > "$work/commands.txt"
grep -q '\.S\.obj\|\.asm\.obj' "$work/commands.txt" && fail "an assembler source is built"
grep -q '/W4' "$work/commands.txt" || fail "the MSVC warning flags are not used"
for gnu in -Wall -Wextra -Werror -static-libgcc -static-libstdc++ dlltool windres mingw32; do
  if grep -q -- "$gnu" "$work/commands.txt"; then
    fail "GNU-only '$gnu' in the MSVC build:"; grep -m3 -- "$gnu" "$work/commands.txt" | sed 's/^/    /'
  fi
done

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "ok: the tree configures for MSVC with MSVC flags only"
