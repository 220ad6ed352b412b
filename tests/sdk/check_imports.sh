#!/usr/bin/env bash
# Binds every function of velkaron.h as a host does and checks that the
# names bound are exactly the names Velkaron.dll exports:
#  - MSVC C++ (clang --target=x86_64-pc-windows-msvc): the object's __imp_
#    references, prefix stripped, equal the export names, the six decorated
#    ones included; linked with lld-link against Velkaron.lib, the program
#    imports exactly those names from Velkaron.dll. The same link for MSVC C.
#  - MinGW C and C++ (GCC, and clang's MinGW target): linked against
#    libVelkaron.dll.a, the program imports exactly the export names.
# Usage: check_imports.sh <work dir> <Velkaron.dll> <libVelkaron.dll.a> <Velkaron.lib>
#        <include dir> <mingw gcc> <mingw g++> <python3 with pefile> <clang> <llvm-nm> [lld-link]
set -u
work=$1 dll=$2 mingw_lib=$3 msvc_lib=$4 inc=$5 gcc=$6 gxx=$7 python=$8 clang=$9
nm=${10} lld=${11:-}
here="$(cd "$(dirname "$0")" && pwd)"
src="$here/all_exports.c"
tables() { "$python" "$here/../pe_tables.py" "$@"; }
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Names in the export directory of a DLL.
tables exports "$dll" | awk '{print $3}' | sort > exports.txt || fail "cannot read $dll"
n=$(wc -l < exports.txt)
[ "$n" -eq 33 ] || fail "Velkaron.dll exports $n names, expected 33"

# Names a program imports from Velkaron.dll.
imports_of() { tables imports "$1" Velkaron.dll | sort; }
# Compares a sorted list with the export names.
same_as_exports() { # <file> <what>
  if ! diff -u exports.txt "$1" > "$1.diff"; then
    fail "$2 differ from the export names:"; sed 's/^/    /' "$1.diff"
  else
    echo "ok: $2 equal the $n export names"
  fi
}

# --- MSVC C++: symbols referenced by the object --------------------------------
if "$clang" --target=x86_64-pc-windows-msvc -x c++ -std=c++17 -Wall -Wextra -Werror \
    -I"$inc" -c "$src" -o msvc_cpp.obj; then
  "$nm" -u msvc_cpp.obj | awk '{print $NF}' | grep Velkaron > msvc_cpp.refs
  if grep -v '^__imp_' msvc_cpp.refs > msvc_cpp.plain; then
    fail "MSVC C++ references without dllimport:"; sed 's/^/    /' msvc_cpp.plain
  fi
  sed 's/^__imp_//' msvc_cpp.refs | sort > msvc_cpp.names
  same_as_exports msvc_cpp.names "MSVC C++ object references"
  for name in '?Velkaron_CntNotifyCarryBorrow@@YAJF@Z' '?Velkaron_CntNotifyCountUp@@YAJFFFF@Z' \
      '?Velkaron_CntNotifyCounterError@@YAJF@Z' '?Velkaron_CntNotifySamplingCount@@YAJFJ@Z' \
      '?Velkaron_CntNotifySamplingStop@@YAJF@Z' '?Velkaron_CntNotifyTimer@@YAJFF@Z'; do
    grep -qxF "__imp_$name" msvc_cpp.refs || fail "MSVC C++ does not reference __imp_$name"
  done
else
  fail "clang (MSVC target) cannot compile the C++ translation unit"
fi

# --- MSVC C and C++: linked against Velkaron.lib -------------------------------
if [ -n "$lld" ]; then
  "$clang" --target=x86_64-pc-windows-msvc -x c -std=c11 -Wall -Wextra -Werror \
    -I"$inc" -c "$src" -o msvc_c.obj || fail "clang (MSVC target) cannot compile the C translation unit"
  for lang in c cpp; do
    if "$lld" /nologo /entry:main /subsystem:console /nodefaultlib "msvc_$lang.obj" \
        "$msvc_lib" /out:"msvc_$lang.exe"; then
      imports_of "msvc_$lang.exe" > "msvc_$lang.imports"
      same_as_exports "msvc_$lang.imports" "imports of the MSVC $lang program (Velkaron.lib)"
    else
      fail "lld-link cannot link the MSVC $lang program against Velkaron.lib"
    fi
  done
else
  echo "note: lld-link not found; Velkaron.lib not linked"
fi

# --- MinGW: GCC C and C++, clang C++ --------------------------------------------
mingw_build() { # <name> <compiler> <language flags...>
  local name=$1 cc=$2; shift 2
  if "$cc" "$@" -Wall -Wextra -Werror -I"$inc" -c "$src" -o "$name.o" &&
     "$gxx" -o "$name.exe" "$name.o" "$mingw_lib"; then
    imports_of "$name.exe" > "$name.imports"
    same_as_exports "$name.imports" "imports of the $name program (libVelkaron.dll.a)"
  else
    fail "$name: cannot build against libVelkaron.dll.a"
  fi
}
mingw_build mingw_gcc_c "$gcc" -x c -std=c99
mingw_build mingw_gcc_cpp "$gxx" -x c++ -std=c++17
if "$clang" --target=x86_64-w64-mingw32 -x c++ -E -I"$inc" "$src" > /dev/null 2>&1; then
  mingw_build mingw_clang_cpp "$clang" --target=x86_64-w64-mingw32 -x c++ -std=c++17
  "$nm" -u mingw_clang_cpp.o | grep -q '__imp_?Velkaron_CntNotifyTimer@@YAJFF@Z' ||
    fail "clang (MinGW target) does not import ?Velkaron_CntNotifyTimer@@YAJFF@Z through __imp_"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all bindings equal the export names"
