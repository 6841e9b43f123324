#!/usr/bin/python3
"""Lists the #include edges between the folders under src/ and fails when they close a
cycle: the program uses the subsystems, the subsystems use what is below them, and nothing
uses the program's shell.

  tests/structure/include_cycles.py [SRC_DIR]

Prints one line per edge, "from -> to (N includes)", then the cycles found, if any; the
exit status is 1 with a cycle, 0 without."""
import re
import sys
from collections import defaultdict
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/[^"]+"', re.M)


def folder_edges(src):
    edges = defaultdict(int)
    for path in sorted(src.glob("*/*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        here = path.parent.name
        for there in INCLUDE.findall(path.read_text(errors="replace")):
            if there != here and (src / there).is_dir():
                edges[(here, there)] += 1
    return edges


def cycles(edges):
    """Every elementary cycle, each once, as a list of folders starting at its smallest."""
    graph = defaultdict(set)
    for a, b in edges:
        graph[a].add(b)
    found = set()

    def walk(start, node, path, seen):
        for nxt in sorted(graph[node]):
            if nxt == start:
                found.add(tuple(path))
            elif nxt not in seen and nxt > start:
                walk(start, nxt, path + [nxt], seen | {nxt})

    for start in sorted(graph):
        walk(start, start, [start], {start})
    return [list(c) for c in sorted(found)]


def main():
    src = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parents[2] / "src")
    edges = folder_edges(src)
    for (a, b), n in sorted(edges.items()):
        print(f"{a} -> {b} ({n} include{'s' if n != 1 else ''})")
    found = cycles(edges)
    for c in found:
        print("cycle: " + " -> ".join(c + [c[0]]))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
