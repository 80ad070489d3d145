#!/usr/bin/env python3
"""Fails when a built library uses a symbol that only a higher layer defines.

The include check keeps each source from naming a folder above its own, but a
declaration written out by hand (or an extern "C" one) calls upwards without
any include; the static libraries themselves show every such call. Each
library's undefined symbols must be defined in its own folder or in a folder
of a lower rank (the ranks of scripts/check_layers.py); a symbol that no
product library defines (the C and C++ runtimes, the system's libraries) is
not the layers' business.

usage: check_symbols.py --nm NM FOLDER=LIBRARY...
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from check_layers import RANKS  # noqa: E402

# nm's letters for a global symbol a library defines (lower-case letters
# other than these are local to their object, or undefined weak references).
DEFINED = set("ABCDGRSTVWiu")


def symbols(nm, library, which):
    """Yields (object, symbol) of the library's global symbols, `which` being
    "--defined-only" or "--undefined-only"."""
    out = subprocess.run([nm, "-A", "-P", which, library], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        # "lib.a[obj.o]: name type [value size]"
        where, _, rest = line.partition(": ")
        fields = rest.split()
        if len(fields) < 2:
            continue
        name, kind = fields[0], fields[1]
        if which == "--defined-only" and kind not in DEFINED:
            continue
        obj = where[where.find("[") + 1:-1] if where.endswith("]") else os.path.basename(where)
        yield obj, name


def demangled(names):
    filt = shutil.which("c++filt")
    if filt is None:
        return {n: n for n in names}
    out = subprocess.run([filt], input="\n".join(names), capture_output=True, text=True).stdout.splitlines()
    return dict(zip(names, out)) if len(out) == len(names) else {n: n for n in names}


def main(argv):
    if len(argv) < 2 or argv[0] != "--nm":
        print(__doc__, file=sys.stderr)
        return 2
    nm = argv[1]
    libraries = []  # (folder, path), product libraries only
    for arg in argv[2:]:
        folder, _, path = arg.partition("=")
        if folder in RANKS:
            libraries.append((folder, path))
    missing = [path for _, path in libraries if not os.path.isfile(path)]
    if missing:
        print("check_symbols: not built yet: " + ", ".join(missing), file=sys.stderr)
        return 2
    if not libraries:
        print("check_symbols: no product library given", file=sys.stderr)
        return 2

    definers = {}  # symbol -> [(folder, library)]
    for folder, path in libraries:
        for _, name in set(symbols(nm, path, "--defined-only")):
            definers.setdefault(name, []).append((folder, path))

    bad = []  # (symbol, user folder, user library, object, definers)
    uses = 0  # undefined symbols that a product library defines
    for folder, path in libraries:
        for obj, name in sorted(set(symbols(nm, path, "--undefined-only"))):
            where = definers.get(name)
            if not where:
                continue
            uses += 1
            if any(f == folder or RANKS[f] < RANKS[folder] for f, _ in where):
                continue
            bad.append((name, folder, path, obj, where))

    names = demangled(sorted({b[0] for b in bad}))
    for name, folder, path, obj, where in bad:
        above = ", ".join(f"{os.path.basename(p)} ({f}/, rank {RANKS[f]})" for f, p in where)
        print(f"{os.path.basename(path)} ({folder}/, rank {RANKS[folder]}), in {obj}, uses {names[name]}, "
              f"defined only in {above}", file=sys.stderr)
    if bad:
        print(f"check_symbols: {len(bad)} use(s) of a symbol from a layer above or beside the user", file=sys.stderr)
        return 1
    print(f"check_symbols: {uses} use(s) of the product's own symbols in {len(libraries)} libraries, none upwards")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
