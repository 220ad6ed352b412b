#!/usr/bin/env python3
"""Checks the built Velkaron.dll's export and import tables.

  check_dll_tables.py exports Velkaron.dll
      every exported name sits at its ordinal (ordinals follow the byte order
      of the names), nothing else is exported, and the two ring-state names
      share one entry point: 33 names, 32 entry points.
  check_dll_tables.py imports Velkaron.dll
      from the driver libraries exactly the operations Velkaron calls, by
      name, and otherwise only Windows system DLLs (the runtime is linked
      statically).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_tables  # noqa: E402

EXPORTS = sorted([
    "?Velkaron_CntNotifyCarryBorrow@@YAJF@Z", "?Velkaron_CntNotifyCountUp@@YAJFFFF@Z",
    "?Velkaron_CntNotifyCounterError@@YAJF@Z", "?Velkaron_CntNotifySamplingCount@@YAJFJ@Z",
    "?Velkaron_CntNotifySamplingStop@@YAJF@Z", "?Velkaron_CntNotifyTimer@@YAJFF@Z",
    "Velkaron_CntGetSamplingCount", "Velkaron_CntGetSamplingStatus",
    "Velkaron_CntGetSamplingWritePointer", "Velkaron_CntSamplingStart", "Velkaron_CntSamplingStop",
    "Velkaron_DioDmGeneratingInit", "Velkaron_DioDmSamplingInit", "Velkaron_DioDmSetStopTrigger",
    "Velkaron_DioDmTerm", "Velkaron_DioDmTransferStart", "Velkaron_DioDmTransferStop",
    "Velkaron_DioGetEdge", "Velkaron_DioGetFifoStatus", "Velkaron_DioGetSampOrGenCount",
    "Velkaron_DioGetSamplingData", "Velkaron_DioInit", "Velkaron_GetFifoStatus", "Velkaron_GetMsg",
    "Velkaron_GetMsgCount", "Velkaron_GetSamplingCount", "Velkaron_GetSamplingData",
    "Velkaron_GetWinHandle", "Velkaron_Init", "Velkaron_MsgReset", "Velkaron_SamplingInit",
    "Velkaron_SamplingTerm", "Velkaron_Term",
], key=lambda n: n.encode("ascii"))
SAME_ENTRY = ("Velkaron_GetFifoStatus", "Velkaron_DioGetFifoStatus")

DRIVER_IMPORTS = {
    "KCNT.DLL": sorted([
        "CntGetSamplingCount", "CntGetSamplingStatus", "CntGetSamplingWritePointer",
        "CntNotifyCarryBorrow", "CntNotifyCountUp", "CntNotifyCounterError",
        "CntNotifySamplingCount", "CntNotifySamplingStop", "CntNotifyTimer",
        "CntSamplingSetBuffer", "CntSamplingStart", "CntSamplingStop"]),
    "KDIO.DLL": sorted([
        "DioDmGetWritePointer", "DioDmSetBuffer", "DioDmSetStopNumber", "DioDmSetStopTrigger",
        "DioDmTransferStart", "DioDmTransferStop"]),
}
SYSTEM_DLLS = {"GDI32.DLL", "KERNEL32.DLL", "MSVCRT.DLL", "USER32.DLL", "WINMM.DLL"}


def check_exports(path):
    table = pe_tables.exports(path)
    failures = []
    if not table:
        failures.append("no exports found")
    rva = {}
    for ordinal, address, name in table:
        rva[name] = address
        if name not in EXPORTS:
            failures.append(f"unexpected export {name}")
        elif EXPORTS.index(name) + 1 != ordinal:
            failures.append(f"{name} at ordinal {ordinal}, expected {EXPORTS.index(name) + 1}")
    for name in EXPORTS:
        if name not in rva:
            failures.append(f"{name} is not exported")
    if len(table) != len(EXPORTS):
        failures.append(f"{len(table)} names exported, expected {len(EXPORTS)}")
    a, b = SAME_ENTRY
    if a in rva and b in rva and rva[a] != rva[b]:
        failures.append(f"{a} and {b} differ")
    points = len(set(rva.values()))
    if points != len(EXPORTS) - 1:
        failures.append(f"{points} entry points for {len(table)} names, "
                        f"expected {len(EXPORTS) - 1}")
    return failures, (f"export table: {len(table)} names, {points} entry points, "
                      "ordinals in name order")


def check_imports(path):
    table = pe_tables.imports(path)
    failures = []
    for dll, want in DRIVER_IMPORTS.items():
        if dll not in table:
            failures.append(f"{dll} is not imported")
            continue
        got = sorted(name for _, name in table[dll])
        if got != want:
            failures.append(f"{dll} imports {got}, expected {want}")
    for dll in sorted(table):
        if dll not in DRIVER_IMPORTS and dll not in SYSTEM_DLLS:
            failures.append(f"unexpected import of {dll}")
    return failures, (f"import table: {', '.join(sorted(table))}; "
                      "driver operations as expected")


def main(argv):
    checks = {"exports": check_exports, "imports": check_imports}
    if len(argv) != 3 or argv[1] not in checks:
        sys.stderr.write(__doc__)
        return 2
    failures, summary = checks[argv[1]](argv[2])
    if failures:
        print(f"{argv[1]} of {argv[2]}:")
        for f in failures:
            print(f"  {f}")
        return 1
    print(summary)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
