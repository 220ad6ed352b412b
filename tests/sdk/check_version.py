"""Checks the version resource of each DLL: the fixed file info's file and
product versions and the FileVersion/ProductVersion strings must all be
the project version.

Usage: check_version.py <major.minor.patch> <dll>..."""
import struct
import sys

version = sys.argv[1]
major, minor, patch = (int(p) for p in version.split("."))
want_ms, want_ls = major << 16 | minor, patch << 16
problems = []
for path in sys.argv[2:]:
    data = open(path, "rb").read()
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        problems.append(f"{path}: no version resource")
        continue
    file_ms, file_ls, prod_ms, prod_ls = struct.unpack("<4I", data[at + 8:at + 24])
    if (file_ms, file_ls, prod_ms, prod_ls) != (want_ms, want_ls, want_ms, want_ls):
        problems.append(f"{path}: fixed versions {file_ms:#x}.{file_ls:#x} / {prod_ms:#x}.{prod_ls:#x}, "
                        f"expected {version}")
    for key in ("FileVersion", "ProductVersion"):
        entry = (key + "\0").encode("utf-16-le")
        i = data.find(entry, at)
        value = data[i + len(entry):i + len(entry) + 64].decode("utf-16-le", "replace")
        value = value.lstrip("\0").split("\0")[0]
        if i < 0 or value != version:
            problems.append(f"{path}: {key} is {value!r}, expected {version!r}")
for p in problems:
    print("FAIL:", p)
if not problems:
    print(f"ok: {len(sys.argv) - 2} DLLs carry version {version}")
sys.exit(1 if problems else 0)
