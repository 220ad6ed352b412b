#!/usr/bin/env bash
# Runs the one-driver host in folders laid out as on a PC with one driver
# library: beside the host only Velkaron.dll and KCNT.DLL; only Velkaron.dll
# and KDIO.DLL; and KCNT.DLL with a "KDIO.DLL" that lacks every digital I/O
# operation (a copy of the counter driver).
# Usage: one_driver.sh <work dir> <root> <host exe> <Velkaron.dll> <KCNT.DLL> <KDIO.DLL>
set -u
work=$1 root=$2 host=$3 velkaron=$4 kcnt=$5 kdio=$6
rm -rf "$work" && mkdir -p "$work" || exit 1
failures=0
planted="$work/planted"
mkdir -p "$planted" && cp "$kdio" "$planted/KDIO.DLL"
# <folder> <mode> <KCNT.DLL source or -> <KDIO.DLL source or -> [current directory]
run() {
  local dir="$work/$1" mode=$2 cwd=${5:-$work}
  mkdir -p "$dir" && cp "$host" "$velkaron" "$dir/"
  [ "$3" = - ] || cp "$3" "$dir/KCNT.DLL"
  [ "$4" = - ] || cp "$4" "$dir/KDIO.DLL"
  echo "== $1: $(cd "$dir" && ls | tr '\n' ' ')"
  if ! (cd "$cwd" && bash "$root/scripts/wine-run.sh" "$dir/$(basename "$host")" "$mode"); then
    echo "FAIL: $1"; failures=$((failures + 1))
  fi
}
run counter_only counter "$kcnt" - "$planted"
run dio_only dio - "$kdio"
run dio_lacking_operations counter "$kcnt" "$kcnt"
[ "$failures" -eq 0 ] || { echo "$failures of 3 layouts failed"; exit 1; }
echo "ok: each driver alone runs its boards; the missing one is refused"
