#!/usr/bin/env python3
"""Fails when one strong symbol is defined by two of the project's libraries.

The test build links the engine libraries as shared libraries, where two
definitions of one function silently resolve to whichever library loads
first; a static build refuses the same pair at link time. This check reads
the dynamic symbol tables of the built shared libraries (test fakes left
out) and lists every strong text or data symbol that more than one library
defines.

Usage: check_symbols.py BUILD_DIR
"""
import os
import subprocess
import sys

STRONG = {"T", "D", "B", "R"}


def libraries(build_dir):
    found = {}
    for root, dirs, files in os.walk(build_dir):
        dirs[:] = [d for d in dirs if d != "_deps"]
        for name in files:
            if name.endswith(".so") and not name.startswith("libtest_") and name not in found:
                found[name] = os.path.join(root, name)
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    libs = libraries(sys.argv[1])
    if not libs:
        print("no shared libraries under", sys.argv[1])
        return 0
    owners = {}
    for name, path in sorted(libs.items()):
        out = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[1] in STRONG:
                owners.setdefault(parts[2], []).append(name)
    twice = {s: l for s, l in owners.items() if len(l) > 1}
    for symbol, names in sorted(twice.items()):
        demangled = subprocess.run(["c++filt", symbol], capture_output=True, text=True).stdout.strip()
        print(f"{demangled} is defined in {', '.join(names)}")
    print(f"{len(libs)} libraries, {len(owners)} symbols, {len(twice)} defined more than once")
    return 1 if twice else 0


if __name__ == "__main__":
    sys.exit(main())
