#!/usr/bin/env python3
"""Every relative link of the project's Markdown files leads to a file or
folder that exists: in the source tree, and in an installed package.

Usage: check_links.py TREE [TREE ...]
Each TREE is checked on its own: the Markdown files below it (outside build
folders and node_modules) and the targets of their relative links
(`[text](path)`, `[text](path#anchor)`; web addresses and pure anchors are
not files). A link to a heading of the same or another file must name a
heading that exists. Exit code 1 lists every broken link."""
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


def broken_links(tree):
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
                    rel = os.path.relpath(path, tree)
                    if not os.path.exists(where):
                        yield f"{rel}:{number}: {target}: no such file"
                    elif anchor and where.endswith(".md") and anchor not in anchors(where):
                        yield f"{rel}:{number}: {target}: no such heading"


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    problems = [f"{tree}: {p}" for tree in sys.argv[1:] for p in broken_links(tree)]
    for p in problems:
        print(p)
    count = sum(1 for tree in sys.argv[1:] for _ in markdown_files(tree))
    print(f"links: {count} Markdown files, {len(problems)} broken links")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
