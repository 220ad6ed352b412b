#!/usr/bin/env bash
# Compiles velkaron.h as C and as C++ with MinGW GCC and with clang's MSVC
# target, warnings as errors: alone, with <windows.h> before and after it (a
# host passing windows.h's HWND to Velkaron_GetWinHandle), and declared
# without dllimport. The constants a host uses are checked at compile time.
# Usage: check_header.sh <work dir> <include dir> <mingw gcc> <mingw g++> <clang>
set -u
work=$1 inc=$2 gcc=$3 gxx=$4 clang=$5
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

failures=0
checks=0
# <name> <before> <after> <compiler and flags...>
compile() {
  local name=$1 before=$2 after=$3; shift 3
  {
    [ -n "$before" ] && echo "#include <$before>"
    echo "#include <velkaron.h>"
    [ -n "$after" ] && echo "#include <$after>"
    cat <<'EOF'
#ifdef __cplusplus
#define VK_ASSERT(e) static_assert(e, #e)
#else
#define VK_ASSERT(e) typedef char VK_CAT(vk_assert_, __LINE__)[(e) ? 1 : -1]
#define VK_CAT(a, b) VK_CAT2(a, b)
#define VK_CAT2(a, b) a##b
#endif
VK_ASSERT(sizeof(VelkaronEventRecord) == 12);
VK_ASSERT(Velkaron_ErrNotSetUp == 20001 && Velkaron_ErrPatternTooLarge == 21100);
VK_ASSERT(Velkaron_ErrBadArgument == 30001 && Velkaron_ErrTableFull == 30002);
VK_ASSERT(Velkaron_ErrNotRegistered == 30003 && Velkaron_ErrNoMemory == 30004);
VK_ASSERT(Velkaron_ErrBusy == 30006 && Velkaron_ErrNotEnoughData == 30007);
VK_ASSERT(Velkaron_ErrOverflowed == 30009);
VK_ASSERT(Velkaron_KindCounter == 5 && Velkaron_KindDio == 3);
VK_ASSERT(Velkaron_Overflowed == 0x10000 && Velkaron_DioStopped == 8);
VK_ASSERT(Velkaron_RingEmpty == 1 && Velkaron_RingOverflowed == 3);
VK_ASSERT(Velkaron_DioTermInput == 1 && Velkaron_DioTermOutput == 2);
VK_ASSERT(VELKARON_QUEUE_1141(2, 3) == 16 && VELKARON_QUEUE_1142(7, 3) == 55);
VK_ASSERT(VELKARON_QUEUE_1141(0, 1) == 8 && VELKARON_QUEUE_1142(0, 1) == 32);
VK_ASSERT(VELKARON_QUEUE_1150 == 56 && VELKARON_QUEUE_1151 == 57);
VK_ASSERT(VELKARON_QUEUE_1300 == 58 && VELKARON_QUEUE_1340 == 59);
VK_ASSERT(VELKARON_QUEUE_1350 == 60 && VELKARON_QUEUE_1360 == 63);
VK_ASSERT(VELKARON_MSG_1350_SECOND(2) == 0x1352 && VELKARON_QUEUE_1350_SECOND(2) == 62);
VK_ASSERT(VELKARON_MSG_COUNTER(7) == 0x1107 && VELKARON_QUEUE_COUNTER(7) == 7);
EOF
    if [ -n "$before$after" ]; then
      # With windows.h present, its HWND is the handle type.
      echo 'int vk_handle(void) { HWND w = 0; return (int)Velkaron_GetWinHandle(1, &w); }'
    else
      echo 'int vk_handle(void) { VelkaronHwnd w = 0; return (int)Velkaron_GetWinHandle(1, &w); }'
    fi
    echo 'long vk_decorated(void) { return Velkaron_CntNotifyCountUp(1, 0, 1, 2); }'
  } > "$name.src"
  checks=$((checks + 1))
  if ! "$@" -I"$inc" -fsyntax-only "$name.src" 2> "$name.err"; then
    echo "FAIL: $name: $*"; sed 's/^/    /' "$name.err"
    failures=$((failures + 1))
  fi
}

strict=(-Wall -Wextra -Werror)
for std in c99 c11 c17; do
  compile "gcc_${std}" "" "" "$gcc" -x c -std=$std -pedantic "${strict[@]}"
done
compile gcc_c_windows_before windows.h "" "$gcc" -x c -std=c11 "${strict[@]}"
compile gcc_c_windows_after "" windows.h "$gcc" -x c -std=c11 "${strict[@]}"
compile gcc_c_no_dllimport "" "" "$gcc" -x c -std=c11 -DVELKARON_NO_DLLIMPORT "${strict[@]}"
for std in c++11 c++17 c++20; do
  compile "gxx_${std}" "" "" "$gxx" -x c++ -std=$std -pedantic "${strict[@]}"
done
compile gxx_windows_before windows.h "" "$gxx" -x c++ -std=c++17 "${strict[@]}"
compile gxx_windows_after "" windows.h "$gxx" -x c++ -std=c++17 "${strict[@]}"
compile gxx_no_dllimport "" "" "$gxx" -x c++ -std=c++17 -DVELKARON_NO_DLLIMPORT "${strict[@]}"

# The MSVC target has no Windows SDK here: the header alone, as MSVC hosts
# see it (_MSC_VER defined).
msvc=("$clang" --target=x86_64-pc-windows-msvc "${strict[@]}")
compile msvc_c11 "" "" "${msvc[@]}" -x c -std=c11
compile msvc_c99 "" "" "${msvc[@]}" -x c -std=c99
compile msvc_c_no_dllimport "" "" "${msvc[@]}" -x c -std=c11 -DVELKARON_NO_DLLIMPORT
compile msvc_cxx14 "" "" "${msvc[@]}" -x c++ -std=c++14
compile msvc_cxx17 "" "" "${msvc[@]}" -x c++ -std=c++17
compile msvc_cxx_no_dllimport "" "" "${msvc[@]}" -x c++ -std=c++17 -DVELKARON_NO_DLLIMPORT

[ "$failures" -eq 0 ] || { echo "$failures of $checks header compilations failed"; exit 1; }
echo "ok: $checks header compilations"
