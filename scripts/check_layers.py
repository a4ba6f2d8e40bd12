#!/usr/bin/env python3
"""Checks that the libraries of the tree form a strict stack.

Reads the target graph that the build writes (qv_target_graph.txt in the
build folder, see cmake/QvTargetGraph.cmake) and the #include lines of the
libraries' files, and fails when

  - the library targets, or the library folders they form, depend on each
    other in a cycle;
  - a library's file includes a header of another library that it does not
    depend on, directly or through others (an include from a lower library
    into a higher one, or into one it does not link);
  - a library names another library's folder among its include folders.

A library folder is the source folder of one or more library targets; every
file below it belongs to it unless a deeper library folder holds the file.
Test, benchmark and program targets are not libraries; the library targets of
tools/ are (they stand at the top).

Usage: check_layers.py BUILD_DIR [--source DIR] [--show]
"""

import argparse
import os
import re
import sys

LIBRARY_TYPES = {"STATIC_LIBRARY", "SHARED_LIBRARY", "MODULE_LIBRARY", "OBJECT_LIBRARY", "INTERFACE_LIBRARY"}
NOT_LIBRARY_ROOTS = ("tests", "bench", "build")
CODE_SUFFIXES = (".h", ".hpp", ".hh", ".inc", ".c", ".cc", ".cpp", ".cxx")
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
GENEX_PATH = re.compile(r"\$<(?:BUILD_INTERFACE|INSTALL_INTERFACE|BUILD_LOCAL_INTERFACE):([^>]*)>")
NAME_TOKEN = re.compile(r"[A-Za-z0-9_.+:-]+")
GENEX_HEAD = re.compile(r"\$<[A-Z_]+:")


class Target:
    def __init__(self, name, kind, folder, sources, links, includes):
        self.name = name
        self.kind = kind
        self.folder = folder
        self.sources = sources
        self.links = links
        self.includes = includes


def split_list(text):
    return [item for item in text.split("|") if item]


def read_graph(path, source):
    targets = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 6:
                continue
            name, kind, folder, sources, links, includes = fields
            targets[name] = Target(name, kind, os.path.realpath(folder), split_list(sources),
                                   split_list(links), split_list(includes))
    return targets


def inside(path, folder):
    return path == folder or path.startswith(folder + os.sep)


def is_library(target, source):
    if target.kind not in LIBRARY_TYPES or not inside(target.folder, source):
        return False
    rel = os.path.relpath(target.folder, source)
    return rel.split(os.sep)[0] not in NOT_LIBRARY_ROOTS


def linked_names(target, known):
    names = []
    for item in target.links:
        for token in NAME_TOKEN.findall(GENEX_HEAD.sub(" ", item)):
            if token in known and token != target.name and token not in names:
                names.append(token)
    return names


def include_folders(target, source):
    folders = []
    for item in target.includes:
        m = GENEX_PATH.fullmatch(item)
        path = m.group(1) if m else item
        if "$<" in path or not path:
            continue
        path = os.path.realpath(path if os.path.isabs(path) else os.path.join(target.folder, path))
        if inside(path, source) and path not in folders:
            folders.append(path)
    return folders


def find_cycles(nodes, edges):
    """Strongly connected components with more than one node (Tarjan)."""
    index, low, on_stack, stack, result = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in edges.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1 or v in edges.get(v, ()):
                result.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return result


def closure(start, edges):
    seen, todo = set(), [start]
    while todo:
        v = todo.pop()
        for w in edges.get(v, ()):
            if w not in seen:
                seen.add(w)
                todo.append(w)
    return seen


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir")
    parser.add_argument("--source", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--show", action="store_true", help="print the library graph and every include arrow")
    args = parser.parse_args()
    source = os.path.realpath(args.source)
    graph_file = os.path.join(args.build_dir, "qv_target_graph.txt")
    if not os.path.isfile(graph_file):
        print(f"check_layers: {graph_file} is missing (configure the build first)", file=sys.stderr)
        return 2

    targets = read_graph(graph_file, source)
    libraries = {n: t for n, t in targets.items() if is_library(t, source)}
    problems = []

    # The target graph.
    deps = {n: linked_names(t, libraries) for n, t in libraries.items()}
    for group in find_cycles(libraries, deps):
        problems.append("library targets in a cycle: " + " -> ".join(group))

    # The folder graph.
    def rel(path):
        return os.path.relpath(path, source)

    folders = sorted({t.folder for t in libraries.values()}, key=len, reverse=True)
    folder_deps = {}
    for n, t in libraries.items():
        out = folder_deps.setdefault(t.folder, set())
        out.update(libraries[d].folder for d in deps[n] if libraries[d].folder != t.folder)
    for group in find_cycles(folders, folder_deps):
        problems.append("library folders in a cycle: " + " -> ".join(rel(g) for g in group))
    reach = {f: closure(f, folder_deps) for f in folders}

    def owner(path):
        for f in folders:  # deepest first
            if inside(path, f):
                return f
        return None

    # Include folders reach only into the library's own folder.
    search = []
    for n, t in sorted(libraries.items()):
        for inc in include_folders(t, source):
            o = owner(inc)
            if o is not None and o != t.folder:
                problems.append(f"{n} ({rel(t.folder)}) names the include folder {rel(inc)} of {rel(o)}")
            if inc not in search:
                search.append(inc)

    # The files of each library folder: its targets' sources and every header.
    files = {}
    for t in libraries.values():
        for s in t.sources:
            if "$<" in s:
                continue
            path = os.path.realpath(s if os.path.isabs(s) else os.path.join(t.folder, s))
            if owner(path) == t.folder:
                files[path] = t.folder
    for f in folders:
        for root, dirs, names in os.walk(f):
            dirs[:] = [d for d in dirs if d != "build" and not d.startswith(".")]
            for name in names:
                if name.endswith((".h", ".hpp", ".hh", ".inc")):
                    path = os.path.realpath(os.path.join(root, name))
                    if owner(path) == f:
                        files.setdefault(path, f)

    # A name found through the include folders is found there the same way
    # from every file: look each one up once.
    through_search = {}

    def find_in_search(name):
        if name not in through_search:
            found = None
            for inc in search:
                candidate = os.path.realpath(os.path.join(inc, name))
                if os.path.isfile(candidate):
                    found = candidate
                    break
            through_search[name] = found
        return through_search[name]

    arrows = {}
    for path, here in sorted(files.items()):
        if not os.path.isfile(path) or not path.endswith(CODE_SUFFIXES):
            continue
        with open(path, encoding="utf-8", errors="replace") as src:
            for lineno, line in enumerate(src, 1):
                m = INCLUDE_LINE.match(line)
                if not m:
                    continue
                quote, name = m.groups()
                found = None
                if quote == '"':
                    local = os.path.realpath(os.path.join(os.path.dirname(path), name))
                    if os.path.isfile(local):
                        found = local
                if found is None:
                    found = find_in_search(name)
                if found is None:
                    continue
                there = owner(found)
                if there is None or there == here:
                    continue
                arrows.setdefault((here, there), []).append(f"{rel(path)}:{lineno}: #include {quote}{name}")

    upward = unlinked = 0
    for (here, there), lines in sorted(arrows.items()):
        if there in reach[here]:
            continue
        if here in reach[there]:
            upward += 1
            what = "includes the higher library"
        else:
            unlinked += 1
            what = "includes, without depending on it, the library"
        problems.append(f"{rel(here)} {what} {rel(there)}:\n    " + "\n    ".join(lines))

    if args.show:
        for f in sorted(folders, key=rel):
            names = sorted(n for n, t in libraries.items() if t.folder == f)
            print(f"{rel(f)} [{', '.join(names)}] -> {', '.join(sorted(rel(d) for d in folder_deps[f]))}")
        for n in sorted(libraries):
            print(f"  {n}: {', '.join(deps[n])}")
        for (here, there), lines in sorted(arrows.items()):
            print(f"  include arrow {rel(here)} -> {rel(there)} ({len(lines)} lines)")

    print(f"check_layers: {len(libraries)} library targets in {len(folders)} folders; "
          f"{len(arrows)} include arrows between folders, {upward} from a lower library up, "
          f"{unlinked} into a library not depended on")
    for p in problems:
        print("check_layers: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
