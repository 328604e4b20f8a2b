#!/usr/bin/env python3
"""Checks the #include lines of src/ that name a file of src/ (in quotes or in angle brackets)
against the layout table of the README.

The table's first column names folders (in backticks), its last the folders they may include.
A file may always include its own folder, and a view folder (X/ui/) the folder it sits in (X/).
Besides the table, no two files (a header and its source count as one) may include each other,
directly or round a longer loop.

Usage: check_includes.py SOURCE_DIR   (exit status 1 lists every breach)
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+(?:"([^"]+)"|<([^>]+)>)')
TICKED = re.compile(r"`([^`]+)`")


def layout_table(readme):
    text = open(readme, encoding="utf-8").read()
    section = re.search(r"^## Layout\n(.*?)(?=^## |\Z)", text, re.S | re.M)
    if not section:
        sys.exit("check_includes: README.md has no Layout section")
    rules = {}
    for line in section.group(1).splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")] if line.startswith("|") else []
        if len(cells) < 3 or set(cells[0]) <= set("-: "):
            continue
        folders = TICKED.findall(cells[0])
        allowed = TICKED.findall(cells[-1])
        everything = cells[-1].strip().lower() == "everything"
        for folder in folders:
            rules[folder] = ("*",) if everything else tuple(allowed)
    if not rules:
        sys.exit("check_includes: the Layout section has no table")
    return rules


def folder_of(rel):
    d = os.path.dirname(rel)
    return d + "/" if d else rel


def sources(src):
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                path = os.path.join(root, name)
                yield os.path.relpath(path, src), path


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    src = os.path.join(top, "src")
    rules = layout_table(os.path.join(top, "README.md"))
    breaches = []
    units = {}  # "a/B" -> set of "c/D" it includes
    for rel, path in sources(src):
        folder = folder_of(rel)
        allowed = rules.get(folder)
        if allowed is None:
            breaches.append(f"src/{rel}: folder {folder} is not in the README's layout table")
            allowed = ("*",)
        unit = os.path.splitext(rel)[0]
        units.setdefault(unit, set())
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1) or m.group(2)
                if "/" not in target:
                    if os.path.exists(os.path.join(src, target)):
                        breaches.append(f"src/{rel}:{number}: include {target} by its path from src/")
                    continue  # a header the build generates
                if not os.path.exists(os.path.join(src, target)):
                    continue  # not ours
                units[unit].add(os.path.splitext(target)[0])
                into = folder_of(target)
                if into == folder or "*" in allowed or into in allowed:
                    continue
                if folder.endswith("/ui/") and into == folder[: -len("ui/")]:
                    continue
                breaches.append(f"src/{rel}:{number}: {folder} may not include {target}")

    # Loops between units (Tarjan's strongly connected components).
    index, low, stack, on, order, loops = {}, {}, [], set(), [0], []

    def visit(v):
        index[v] = low[v] = order[0]
        order[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(units.get(v, ())):
            if w == v or w not in units:
                continue
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                loops.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(units):
        if v not in index:
            visit(v)
    for group in loops:
        breaches.append("include loop: " + " <-> ".join(f"src/{u}" for u in group))

    for b in breaches:
        print(b)
    if breaches:
        print(f"check_includes: {len(breaches)} breach(es) of the layout")
        return 1
    print("check_includes: every include keeps the layout")
    return 0


if __name__ == "__main__":
    sys.exit(main())
