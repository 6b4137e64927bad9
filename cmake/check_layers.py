#!/usr/bin/env python3
"""Checks the server's layering and prints what breaks it.

    check_layers.py ROOT --links FILE

FILE is written by CMake, one "target folder...: links..." line per target
(a folder ending in /** takes its subfolders too, but for those of a target
of their own; a target may have several folders).  The build's links are the one layer table:

Includes: a source under a target's folder includes only headers of that
target and of the libraries it links, directly or through another; each one
that does not is printed as file:line.  Links: the only cycle among the
libraries is the OS layer's and the core's.
"""
import argparse
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_links(path):
    """The targets' links and folders ({name: [links]}, {name: [folders]})."""
    graph, folders = {}, {}
    for line in Path(path).read_text().splitlines():
        if not line.strip():
            continue
        head, _, deps = line.partition(":")
        name, *folder = head.split()
        graph[name] = deps.split()
        if folder:
            folders[name] = folder
    return graph, folders


class Owners:
    """Which target a file under the tree belongs to."""

    def __init__(self, folders):
        self.direct, self.deep = {}, {}
        for name, folder_list in folders.items():
            for folder in folder_list:
                if folder.endswith("/**"):
                    self.deep[folder[:-3]] = name
                else:
                    self.direct[folder] = name

    def of(self, rel):
        parent = rel.rpartition("/")[0]
        if parent in self.direct:
            return self.direct[parent]
        # The deepest folder that takes its subfolders.
        while parent:
            if parent in self.deep:
                return self.deep[parent]
            parent = parent.rpartition("/")[0]
        return None


def reach(graph, name):
    """The target and every library it links, directly or through another."""
    seen, todo = set(), [name]
    while todo:
        v = todo.pop()
        if v in seen:
            continue
        seen.add(v)
        todo.extend(graph.get(v, ()))
    return seen


def header_path(header):
    # Headers are named from server/, the stand-ins' from the top.
    return header if header.startswith("platform/") else "server/" + header


def check_includes(root, graph, folders):
    owners = Owners(folders)
    failures = []
    sources = []
    for top in ("server", "platform"):
        sources += [p for p in (root / top).rglob("*") if p.suffix in (".cc", ".h")]
    for path in sorted(sources):
        rel = path.relative_to(root).as_posix()
        owner = owners.of(rel)
        if owner is None:
            failures.append(f"{rel}: in no target's folder")
            continue
        allowed = reach(graph, owner)
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            header = m.group(1)
            target = owners.of(header_path(header))
            if target is None:
                failures.append(f"{rel}:{number}: includes {header}: in no target's folder")
            elif target not in allowed:
                failures.append(f"{rel}:{number}: includes {header}: {owner} does not link {target}")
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


def check_links(path, graph):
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
    parser.add_argument("--links", required=True)
    args = parser.parse_args()

    graph, folders = read_links(args.links)
    failures = check_includes(args.root, graph, folders) + check_links(args.links, graph)
    for entry in failures:
        print(entry)
    if failures:
        print(f"{len(failures)} layering errors")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
