#!/usr/bin/env python3
"""Export and import tables of a PE file, read with pefile.

A PE parser reads the tables themselves, so the checks built on it do not
depend on how a given binutils release lays out its text dump.

As a program:
  pe_tables.py exports FILE         one line per name: ordinal, RVA (hex), name
  pe_tables.py imports FILE [DLL]   one line per import: DLL, kind, name
                                    (kind "import" or "delay"; a by-ordinal
                                    import is named "#<ordinal>"); with DLL,
                                    only the names imported from that DLL
"""
import sys

try:
    import pefile
except ImportError:  # pragma: no cover - depends on the machine
    sys.exit("pe_tables: the Python module pefile is missing "
             "(Debian package python3-pefile; scripts/bootstrap.sh installs it)")


def _open(path):
    try:
        pe = pefile.PE(path, fast_load=True)
    except (OSError, pefile.PEFormatError) as e:
        raise SystemExit(f"pe_tables: cannot read {path}: {e}")
    pe.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"],
    ])
    return pe


def exports(path):
    """[(ordinal, rva, name)] of every named export, in name-table order."""
    pe = _open(path)
    table = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    if table is None:
        return []
    return [(s.ordinal, s.address, s.name.decode("ascii"))
            for s in table.symbols if s.name is not None]


def imports(path):
    """{DLL name (upper case): [(kind, name)]}, kind "import" or "delay"."""
    pe = _open(path)
    result = {}
    for kind, attr in (("import", "DIRECTORY_ENTRY_IMPORT"),
                       ("delay", "DIRECTORY_ENTRY_DELAY_IMPORT")):
        for entry in getattr(pe, attr, []):
            dll = entry.dll.decode("ascii").upper()
            names = result.setdefault(dll, [])
            for imp in entry.imports:
                name = imp.name.decode("ascii") if imp.name else f"#{imp.ordinal}"
                names.append((kind, name))
    return result


def main(argv):
    if len(argv) < 3 or argv[1] not in ("exports", "imports") or \
            (argv[1] == "exports" and len(argv) != 3) or len(argv) > 4:
        sys.stderr.write(__doc__)
        return 2
    if argv[1] == "exports":
        for ordinal, rva, name in exports(argv[2]):
            print(f"{ordinal} {rva:08x} {name}")
        return 0
    only = argv[3].upper() if len(argv) == 4 else None
    for dll, names in sorted(imports(argv[2]).items()):
        if only is not None and dll != only:
            continue
        for kind, name in names:
            print(name if only else f"{dll} {kind} {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
