#!/usr/bin/env python3
"""Fails when the library's folders include each other in a circle.

Every folder of src/ is a layer; an #include "folder/..." from a file in
another folder is an edge. The layers must form no cycle, so that each
folder can be read, built and changed with only the folders below it.
"""
import pathlib
import re
import sys

src = pathlib.Path(sys.argv[1])
include = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)
edges = {}
for path in src.rglob("*"):
    if path.suffix not in (".h", ".cpp"):
        continue
    folder = path.relative_to(src).parts[0]
    for target in include.findall(path.read_text(encoding="utf-8", errors="replace")):
        if target != folder and (src / target).is_dir():
            edges.setdefault(folder, set()).add((target, path.relative_to(src).as_posix()))

state = {}
def visit(folder, trail):
    state[folder] = "open"
    for target, where in sorted(edges.get(folder, ())):
        if state.get(target) == "open":
            print("include circle: " + " -> ".join(trail + [target]) + f" (closed by {where})")
            sys.exit(1)
        if target not in state:
            visit(target, trail + [target])
    state[folder] = "done"

for folder in sorted(edges):
    if folder not in state:
        visit(folder, [folder])
print(f"layers: {len(edges)} folders, no include circle")
