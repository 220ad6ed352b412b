#!/usr/bin/env python3
"""Fails when a folder of the library includes one that is not below it in
the documented layer order.

The order is the code block under "## Layers" in docs/architecture.md: one
line a layer, top to bottom, each naming its folders as src/<folder>
(several folders on one line share a layer and may not include each other).
An #include "folder/..." from a file in another folder must point to a
strictly lower layer. Every folder of src/ must be in the order, and every
folder in the order must exist.

Usage: check_layers.py <src> [<architecture.md>]
"""
import pathlib
import re
import sys

src = pathlib.Path(sys.argv[1])
doc = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else src.parent / "docs" / "architecture.md"

text = doc.read_text(encoding="utf-8")
section = re.search(r"^## Layers\s*\n.*?^```[^\n]*\n(.*?)^```", text, re.M | re.S)
if not section:
    print(f"{doc}: no code block under '## Layers'")
    sys.exit(1)
level = {}
for number, line in enumerate(section.group(1).splitlines()):
    for folder in re.findall(r"\bsrc/([a-z_]+)", line):
        level[folder] = number

folders = {p.name for p in src.iterdir() if p.is_dir()}
problems = [f"src/{f} is in no layer of {doc.name}" for f in sorted(folders - level.keys())]
problems += [f"{doc.name} names src/{f}, which does not exist" for f in sorted(level.keys() - folders)]

include = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)
edges = 0
for path in sorted(src.rglob("*")):
    if path.suffix not in (".h", ".cpp"):
        continue
    where = path.relative_to(src).as_posix()
    folder = path.relative_to(src).parts[0]
    for target in include.findall(path.read_text(encoding="utf-8", errors="replace")):
        if target == folder or target not in folders:
            continue
        edges += 1
        if folder in level and target in level and level[target] <= level[folder]:
            relation = "beside" if level[target] == level[folder] else "above"
            problems.append(f"{where} includes {target}/, which is {relation} {folder}/")

for p in problems:
    print(p)
if problems:
    sys.exit(1)
print(f"layers: {len(folders)} folders in {len(set(level.values()))} layers, "
      f"{edges} includes all pointing downward")
