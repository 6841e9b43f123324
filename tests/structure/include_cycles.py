#!/usr/bin/python3
"""Lists the #include edges between the folders under src/ and fails when they close a
cycle: the program uses the subsystems, the subsystems use what is below them, and nothing
uses the program's shell. Fails too when one of the subsystems that stand side by side (the
link, the input, the video and the captures) includes another: what one must hand another
goes through a sink in common that the program connects. Fails too when a folder's header declares a function or an
extern variable that only another folder's file defines: a call by such a name goes from one
folder into another without an include that this check would see (a subsystem that must
tell another something at run time is given a callback by the program instead).

  tests/structure/include_cycles.py [SRC_DIR]

Prints one line per edge, "from -> to (N includes)", then the cycles found and the names
declared in one folder and defined in another, if any; the exit status is 1 with either, 0
without."""
import re
import sys
from collections import defaultdict
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/[^"]+"', re.M)
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
STRING = re.compile(r'"(?:\\.|[^"\\])*"')
CALLED_NAME = re.compile(r"(?:^|[\s*&])((?:\w+::)*~?\w+)\s*\($")
# Side by side: each uses only what is below them, and the program connects them.
SUBSYSTEMS = ("link", "input", "video", "capture")
NOT_A_DEFINITION = ("extern", "using", "typedef", "static_assert", "return", "namespace",
                    "template", "class", "struct", "enum", "friend")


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


def namespace_level(text):
    """The statements of a file outside every function, class and anonymous namespace, each
    as (text, followed by a body): named namespaces and extern "C" blocks are looked into."""
    out, stack, buf = [], [], ""
    for c in STRING.sub('""', COMMENT.sub("", text)):
        outside = all(k == "ns" for k in stack)
        if c == "{":
            head = "\n".join(l for l in buf.split("\n") if not l.lstrip().startswith("#"))
            head = " ".join(head.split())
            named = re.search(r"\bnamespace\s+\w+$", head) or re.search(r'extern ""$', head)
            if outside and named:
                stack.append("ns")
            else:
                if outside:
                    out.append((head, True))
                stack.append("block")
            buf = ""
        elif c == "}":
            if stack:
                stack.pop()
            buf = ""
        elif c == ";":
            if outside:
                head = "\n".join(l for l in buf.split("\n") if not l.lstrip().startswith("#"))
                out.append((" ".join(head.split()), False))
            buf = ""
        elif outside:
            buf += c
    return out


def function_name(statement):
    """The free function a declaration or definition names, or None."""
    s = re.sub(r"^template\s*<[^>]*>\s*", "", statement)
    if "(" not in s or s.startswith(NOT_A_DEFINITION):
        return None
    head = s.split("(")[0].rstrip() + "("
    m = CALLED_NAME.search(head)
    if not m or "=" in head or not head[:m.start(1)].split() or "::" in m.group(1):
        return None
    return m.group(1)


def variable_name(statement):
    s = statement.split("=")[0].strip()
    if "(" in s or not s or s.startswith(NOT_A_DEFINITION):
        return None
    m = re.search(r"\b(\w+)\s*(\[[^\]]*\])*$", s)
    return m.group(1) if m and len(s.split()) > 1 else None


def crossing_names(src):
    """(header, name, defining files) for each function or extern variable that a folder's
    header declares and only other folders' files define."""
    declared, defined = defaultdict(set), defaultdict(set)
    for path in sorted(src.glob("*/*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        where = (path.parent.name, path.name)
        for statement, body in namespace_level(path.read_text(errors="replace")):
            if path.suffix == ".h":
                extern = re.match(r"extern (?!\"\")([^()]*)$", statement)
                name = variable_name(extern.group(1)) if extern else None
                name = name or (None if body else function_name(statement))
                if name:
                    declared[name].add(where)
            else:
                name = function_name(statement) if body else None
                name = name or variable_name(statement)
                if name:
                    defined[name].add(where)
    found = []
    for name, headers in sorted(declared.items()):
        for folder, header in sorted(headers):
            files = defined.get(name, set())
            if files and all(f != folder for f, _ in files):
                found.append((f"{folder}/{header}", name,
                              sorted(f"{f}/{p}" for f, p in files)))
    return found


def main():
    src = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parents[2] / "src")
    edges = folder_edges(src)
    for (a, b), n in sorted(edges.items()):
        print(f"{a} -> {b} ({n} include{'s' if n != 1 else ''})")
    found = cycles(edges)
    for c in found:
        print("cycle: " + " -> ".join(c + [c[0]]))
    sideways = sorted((a, b) for a, b in edges if a in SUBSYSTEMS and b in SUBSYSTEMS)
    for a, b in sideways:
        print(f"subsystem includes subsystem: {a} -> {b}")
    crossing = crossing_names(src)
    for header, name, files in crossing:
        print(f"{header} declares {name}, defined only in {', '.join(files)}")
    return 1 if found or sideways or crossing else 0


if __name__ == "__main__":
    sys.exit(main())
