#!/usr/bin/env python3
"""Every relative link of the project's Markdown files leads to a file or
folder that exists: in the source tree, and in an installed package.

Usage: check_links.py [--generated FOLDER=BUILT] TREE [TREE ...]
Each TREE is checked on its own: the Markdown files below it (outside build
folders and node_modules) and the targets of their relative links
(`[text](path)`, `[text](path#anchor)`; web addresses and pure anchors are
not files). A link to a heading of the same or another file must name a
heading that exists. --generated docs/reference=build/reference/html: in a
tree that has no FOLDER (relative to the tree), links into it are looked up
in BUILT instead (what the build generates and the package installs there).
Exit code 1 lists every broken link."""
import os
import re
import sys

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
SKIP_DIRS = {".git", "node_modules", ".wine-prefix"}


def anchors(path, cache={}):
    """GitHub's anchors of a Markdown file's headings."""
    if path not in cache:
        names = set()
        with open(path, encoding="utf-8") as f:
            for line in f:
                m = re.match(r"#+\s+(.*)", line)
                if m:
                    text = m.group(1).strip().lower()
                    text = re.sub(r"[^\w\- ]", "", text)
                    names.add(text.replace(" ", "-"))
        cache[path] = names
    return cache[path]


def markdown_files(tree):
    for folder, dirs, files in os.walk(tree):
        dirs[:] = [d for d in dirs if d not in SKIP_DIRS and not d.startswith("build")]
        for name in files:
            if name.endswith(".md"):
                yield os.path.join(folder, name)


def generated_place(tree, where, generated):
    """Where a link into a generated folder lands in a source tree."""
    for folder, built in generated:
        inside = os.path.join(tree, folder)
        if not os.path.exists(inside) and os.path.commonpath([where, inside]) == inside:
            return os.path.join(built, os.path.relpath(where, inside))
    return where


def broken_links(tree, generated):
    for path in markdown_files(tree):
        inside_code = False
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                if line.startswith("```"):
                    inside_code = not inside_code
                if inside_code:
                    continue
                for target in LINK.findall(line):
                    if re.match(r"[a-z]+:", target):
                        continue  # a web address or mailto:
                    file_part, _, anchor = target.partition("#")
                    where = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) \
                        if file_part else path
                    where = generated_place(tree, where, generated)
                    rel = os.path.relpath(path, tree)
                    if not os.path.exists(where):
                        yield f"{rel}:{number}: {target}: no such file"
                    elif anchor and where.endswith(".md") and anchor not in anchors(where):
                        yield f"{rel}:{number}: {target}: no such heading"


def main():
    args = sys.argv[1:]
    generated = []
    while len(args) >= 2 and args[0] == "--generated" and "=" in args[1]:
        folder, built = args[1].split("=", 1)
        generated.append((os.path.normpath(folder), os.path.abspath(built)))
        args = args[2:]
    if not args or args[0].startswith("--"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    trees = [os.path.abspath(t) for t in args]
    problems = [f"{tree}: {p}" for tree in trees for p in broken_links(tree, generated)]
    for p in problems:
        print(p)
    count = sum(1 for tree in trees for _ in markdown_files(tree))
    print(f"links: {count} Markdown files, {len(problems)} broken links")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
