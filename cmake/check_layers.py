#!/usr/bin/env python3
"""Checks the server's layering and prints what breaks it.

    check_layers.py ROOT [--links FILE]

Includes: a source includes only headers of its own layer or below; each
one that does not is printed as file:line.  Links (FILE, written by CMake,
one "library: linked..." line per library): the only cycle among the
libraries is the OS layer's and the core's.
"""
import argparse
import re
import sys
from pathlib import Path

EXTENSIONS = ("extensions/", "xkb/", "xie/", "pex/")

# (directory, what it may not include, why).  A rule with `only` instead
# names the one set of headers the directory may use.
RULES = [
    ("server/base", {"only": ("base/",)}, "the base includes nothing above it"),
    ("server/render/region", {"only": ("base/", "render/region/")},
     "the regions use the base alone"),
    ("server/core", {"not": ("hw/",) + EXTENSIONS},
     "the core reaches the display layer and the extensions through hooks"),
    ("server/os", {"not": ("hw/",) + EXTENSIONS},
     "the OS layer reaches the display layer and the extensions through hooks"),
    ("server/fonts", {"not": ("hw/",) + EXTENSIONS},
     "the font libraries sit below the display layer and the extensions"),
    ("server/render", {"not": ("hw/",) + EXTENSIONS},
     "render sits below the display layer and the extensions"),
    ("server/framebuffer", {"not": ("hw/",) + EXTENSIONS},
     "the framebuffers sit below the display layer and the extensions"),
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def violates(rule, header):
    if "only" in rule:
        return not header.startswith(rule["only"])
    return header.startswith(rule["not"])


def check_includes(root):
    failures = []
    for path in sorted((root / "server").rglob("*")):
        if path.suffix not in (".cc", ".h"):
            continue
        rel = path.relative_to(root).as_posix()
        # The deepest directory's rule holds (render/region before render).
        rules = [r for r in RULES if rel.startswith(r[0] + "/")]
        if not rules:
            continue
        directory, rule, why = max(rules, key=lambda r: len(r[0]))
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            header = m.group(1)
            # A directory's own headers are always fine.
            if header.startswith(directory[len("server/"):] + "/"):
                continue
            if not violates(rule, header):
                continue
            entry = f"{rel}:{number}: includes {header}: {why}"
            failures.append(entry)
    return failures


def cycles(graph):
    """The strongly connected components of more than one library."""
    index, low, stack, on, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in graph.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            members = []
            while True:
                w = stack.pop()
                on.discard(w)
                members.append(w)
                if w == v:
                    break
            if len(members) > 1:
                found.append(sorted(members))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def check_links(path):
    graph = {}
    for line in Path(path).read_text().splitlines():
        name, _, deps = line.partition(":")
        graph[name.strip()] = deps.split()
    failures = []
    # xc_os_core is the pair itself, as the libraries above link it.
    allowed = {"xc_os", "xc_core", "xc_os_core"}
    for members in cycles(graph):
        others = [lib for lib in members if lib not in allowed]
        if others or not {"xc_os", "xc_core"} <= set(members):
            failures.append(f"{path}: link cycle {' '.join(members)}: only the OS layer and "
                            f"the core (xc_os_core_cycle) may link each other")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root", type=Path)
    parser.add_argument("--links")
    args = parser.parse_args()

    failures = check_includes(args.root)
    if args.links:
        failures += check_links(args.links)
    for entry in failures:
        print(entry)
    print(f"{len(failures)} layering errors")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
