#!/usr/bin/env python3
"""Checks the built Velkaron.dll's export and import tables.

  check_dll_tables.py exports Velkaron.dll
      every exported name sits at its ordinal (ordinals follow the byte order
      of the names), nothing else is exported, and the two ring-state names
      share one entry point: 33 names, 32 entry points.
  check_dll_tables.py imports Velkaron.dll
      Windows system DLLs only (the runtime is linked statically), and
      neither driver library, which the library loads on first use. What it
      resolves there instead is named in the DLL: exactly the driver
      operations Velkaron calls, each by name, and the two libraries' names.
"""
import os
import re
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

# The driver operations Velkaron resolves by name, per driver library.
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
    for dll in sorted(table):
        if dll not in SYSTEM_DLLS:
            failures.append(f"unexpected import of {dll}")
    with open(path, "rb") as f:
        data = f.read()
    # The operations resolved by name: their names are the DLL's only
    # strings of that form, so a missing or an extra one shows.
    strings = {m.decode("ascii") for m in re.findall(rb"[\x20-\x7e]{4,}", data)}
    got = sorted(s for s in strings if re.fullmatch(r"(Cnt|DioDm)[A-Za-z]+", s))
    want = sorted(DRIVER_IMPORTS["KCNT.DLL"] + DRIVER_IMPORTS["KDIO.DLL"])
    if got != want:
        failures.append(f"operations named {got}, expected {want}")
    wide = {m.decode("utf-16-le") for m in re.findall(rb"(?:[\x20-\x7e]\x00){4,}", data)}
    for dll in DRIVER_IMPORTS:
        if not any(w.endswith(dll) for w in wide):
            failures.append(f"the name {dll} (to load it) is not in the DLL")
    return failures, (f"import table: {', '.join(sorted(table))}; "
                      "the driver operations resolved by name as expected")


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
