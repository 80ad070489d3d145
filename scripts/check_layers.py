#!/usr/bin/env python3
"""Fails when a product source includes a folder of its own rank or above.

The layers, lowest first: core < platform < services, gfx < shell, sticky
< vm < toolchain. A source may include its own folder and any folder of a
lower rank; anything else is an upward (or sideways) dependency that the link
order cannot carry. With --counts it also prints the include counts by
folder pair.

usage: check_layers.py [--counts] [SOURCE_ROOT]
"""
import os
import re
import sys

RANKS = {
    "core": 0,
    "platform": 1,
    "services": 2, "gfx": 2,
    "shell": 3, "sticky": 3,
    "vm": 4,
    "toolchain": 5,
}
SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".inc", ".def")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]*"')


def scan(root):
    """Yields (path, line number, source folder, included folder)."""
    for top in sorted(RANKS):
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m and m.group(1) in RANKS:
                            yield os.path.relpath(path, root), number, top, m.group(1)


def main(argv):
    counts_wanted = "--counts" in argv
    args = [a for a in argv if a != "--counts"]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    if not os.path.isdir(os.path.join(root, "core")):
        print(f"check_layers: {root} holds no core/ folder", file=sys.stderr)
        return 2
    counts = {}
    bad = []
    for path, number, src, inc in scan(root):
        counts[(src, inc)] = counts.get((src, inc), 0) + 1
        if inc != src and RANKS[inc] >= RANKS[src]:
            bad.append(f"{path}:{number}: {src}/ (rank {RANKS[src]}) includes {inc}/ (rank {RANKS[inc]})")
    if counts_wanted:
        for (src, inc), n in sorted(counts.items(), key=lambda kv: (RANKS[kv[0][0]], kv[0])):
            print(f"{n:6d} {src} -> {inc}")
    for line in bad:
        print(line, file=sys.stderr)
    if bad:
        print(f"check_layers: {len(bad)} include(s) against the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
