#!/usr/bin/env python3
"""Data-structure and table benchmarks of vantelc against Python 3, sort(1)
and sqlite3.

Runs, through `vantelc run`:
  hash   HASH_SET then HASH_GET of 4,095 string keys (two-syllable strings made
         by STR_CAT of two code points, fresh handles for the lookups), ROUNDS
         times
  sort2  SORT2 of 100,000 cells
  union  SQL_UNION of two ranges of 10,000 cells, SQL_REPEAT times
  join   SQL_JOIN of the same two ranges, SQL_REPEAT times
and the same work in Python 3 (dict, sorted, set, dict of lists), `sort -n`
and `sqlite3` on the same numbers. Every side is a whole process, and each is
also run without the measured work (vantelc: start-up, loading the numbers
into cells, making the keys; Python: start-up, making the numbers and keys;
sort -n: cat of the same file; sqlite3: loading the tables): that base is
timed in the same rounds and taken off round by round. The commands of a
benchmark run in turn by bench/alternate.py. Prints each median CPU time and
the medians of the per-round vantelc/peer ratios. Not run by CI.

usage: data_bench.py [path/to/vantelc] [rounds]   (defaults: ./toolchain/vantelc, 5)
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import alternate  # noqa: E402
import opcodes  # noqa: E402

ROUNDS = 20
KEYS = 4095
SORT_CELLS = 100_000
SET_CELLS = 10_000
SQL_REPEAT = 10
BASE_A = 20_000
BASE_B = 200_000

MAP_CELL = 5000
I_CELL = 5001


def hash_asm(with_ops):
    set_op = "HASH_SET POP" if with_ops else "POP POP POP"
    get_op = "HASH_GET POP" if with_ops else "POP POP"
    out = []
    for r in range(ROUNDS):
        out.append(f"""
HASH_NEW {MAP_CELL} STORE
0 {I_CELL} STORE
.set{r}
{MAP_CELL} LOAD {I_CELL} LOAD 44032 ADD {I_CELL} LOAD 45056 ADD STR_CAT {I_CELL} LOAD {set_op}
{I_CELL} LOAD 1 ADD DUP {I_CELL} STORE {KEYS} LT @set{r} JMPIF
0 {I_CELL} STORE
.get{r}
{MAP_CELL} LOAD {I_CELL} LOAD 44032 ADD {I_CELL} LOAD 45056 ADD STR_CAT {get_op}
{I_CELL} LOAD 1 ADD DUP {I_CELL} STORE {KEYS} LT @get{r} JMPIF
""")
    return "".join(out)


X_CELL = 5003
LCG_MUL, LCG_ADD, LCG_MOD = 75, 74, 65537


def lcg(seed, count, modulo):
    """The numbers fill_asm leaves in cells, computed the same way."""
    x, out = seed, []
    for _ in range(count):
        x = (x * LCG_MUL + LCG_ADD) % LCG_MOD
        out.append(x % modulo)
    return out


def fill_asm(label, base, count, seed, modulo):
    """Cells base.. base+count-1 from a small generator (programs cannot hold
    100,000 data items, and this keeps every product inside 32 bits)."""
    return f"""
{seed} {X_CELL} STORE
0 {I_CELL} STORE
.{label}
{X_CELL} LOAD {LCG_MUL} MUL {LCG_ADD} ADD {LCG_MOD} TRUNC_MOD DUP {X_CELL} STORE {modulo} TRUNC_MOD
{I_CELL} LOAD {base} ADD STORE
{I_CELL} LOAD 1 ADD DUP {I_CELL} STORE {count} LT @{label} JMPIF
"""


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


# The Python side: one script per benchmark, its numbers made as fill_asm
# makes them; WORK is replaced by the measured work or by nothing (the base).
PY_HEAD = f"""
def lcg(seed, count, modulo):
    x, out = seed, []
    for _ in range(count):
        x = (x * {LCG_MUL} + {LCG_ADD}) % {LCG_MOD}
        out.append(x % modulo)
    return out
"""

PY_HASH = f"""
for _ in range({ROUNDS}):
    d = {{}}
    for i in range({KEYS}):
        key = chr(0xAC00 + i) + chr(0xB000 + i)
        WORK_SET
    for i in range({KEYS}):
        key = chr(0xAC00 + i) + chr(0xB000 + i)
        WORK_GET
"""

PY_SORT = PY_HEAD + f"""
values = lcg(1, {SORT_CELLS}, {LCG_MOD})
WORK
"""

PY_SETS = PY_HEAD + f"""
a = lcg(1, {SET_CELLS}, {SET_CELLS})
b = lcg(2, {SET_CELLS}, {SET_CELLS})
WORK
"""

PY_UNION = f"""
for _ in range({SQL_REPEAT}):
    seen = set(a)
    out = list(a)
    for v in b:
        if v not in seen:
            seen.add(v)
            out.append(v)
"""

PY_JOIN = f"""
for _ in range({SQL_REPEAT}):
    inner = {{}}
    for j, v in enumerate(b):
        inner.setdefault(v, []).append(j)
    pairs = []
    for v in a:
        for j in inner.get(v, ()):
            pairs.append((v, b[j]))
"""


class Bench:
    def __init__(self, vantelc, python, work, rounds):
        self.vantelc, self.python, self.work, self.rounds = vantelc, python, work, rounds

    def vm(self, name, asm):
        return [self.vantelc, "run", opcodes.compile_asm(self.vantelc, asm, os.path.join(self.work, name))]

    def py(self, name, text):
        return [self.python, write(os.path.join(self.work, name + ".py"), text)]

    def sqlite(self, name, a, b, query):
        """sqlite3 with the two tables loaded, and the query SQL_REPEAT times or
        not at all (the base)."""
        fa = write(os.path.join(self.work, "a.txt"), "\n".join(map(str, a)) + "\n")
        fb = write(os.path.join(self.work, "b.txt"), "\n".join(map(str, b)) + "\n")
        load = f"CREATE TABLE a(v INTEGER);\nCREATE TABLE b(v INTEGER);\n.import {fa} a\n.import {fb} b\n"
        full = write(os.path.join(self.work, name + ".sql"), load + (query + "\n") * SQL_REPEAT)
        base = write(os.path.join(self.work, name + "_base.sql"), load)
        return (alternate.Command(["sqlite3", ":memory:"], stdin=full),
                alternate.Command(["sqlite3", ":memory:"], stdin=base))

    def compare(self, name, sides):
        """sides: label -> (command, base command); the first is vantelc."""
        cmds = {}
        for label, (full, base) in sides.items():
            cmds[label], cmds[label + " base"] = full, base
        runs = alternate.alternate(cmds, self.rounds)
        net = {label: alternate.net(runs[label], runs[label + " base"]) for label in sides}
        labels = list(sides)
        vm = net[labels[0]]
        line = f"{name:6s} vantelc {alternate.median(vm) * 1000:9.2f} ms"
        for peer in labels[1:]:
            r = alternate.ratio(vm, net[peer])
            ratio = "n/a" if r is None else f"{r:7.2f}"
            line += f" | {peer} {alternate.median(net[peer]) * 1000:8.2f} ms, ratio {ratio}"
        print(line)


def main():
    exe = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "./toolchain/vantelc")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    if not os.access(exe, os.X_OK):
        sys.exit(f"no vantelc at {exe}")
    python = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable
    sort_values = lcg(1, SORT_CELLS, LCG_MOD)
    a = lcg(1, SET_CELLS, SET_CELLS)
    b = lcg(2, SET_CELLS, SET_CELLS)
    have_sqlite = shutil.which("sqlite3") is not None

    print(f"CPU time less each side's base, {rounds} rounds in turn, medians; ratios vantelc/peer per round")
    with tempfile.TemporaryDirectory() as tmp:
        bench = Bench(exe, python, tmp, rounds)

        bench.compare("hash", {
            "vantelc": (bench.vm("hash", hash_asm(True)), bench.vm("hash_base", hash_asm(False))),
            "python3 dict": (bench.py("hash", PY_HASH.replace("WORK_SET", "d[key] = i").replace("WORK_GET", "d.get(key)")),
                             bench.py("hash_base", PY_HASH.replace("WORK_SET", "pass").replace("WORK_GET", "pass"))),
        })

        fill = fill_asm("fill", BASE_A, SORT_CELLS, 1, LCG_MOD)
        numbers = write(os.path.join(tmp, "sort.txt"), "\n".join(map(str, sort_values)) + "\n")
        bench.compare("sort2", {
            "vantelc": (bench.vm("sort2", fill + f"{BASE_A} {SORT_CELLS} %SORT2\n"), bench.vm("sort2_base", fill)),
            "python3 sorted": (bench.py("sort", PY_SORT.replace("WORK", "sorted(values)")),
                               bench.py("sort_base", PY_SORT.replace("WORK", ""))),
            "sort -n": (["sort", "-n", numbers], ["cat", numbers]),
        })

        fill = fill_asm("fa", BASE_A, SET_CELLS, 1, SET_CELLS) + fill_asm("fb", BASE_B, SET_CELLS, 2, SET_CELLS)
        set_base = bench.py("sets_base", PY_SETS.replace("WORK", ""))
        union = f"{BASE_A} {SET_CELLS} {BASE_B} {SET_CELLS} %SQL_UNION POP POP\n" * SQL_REPEAT
        sides = {
            "vantelc": (bench.vm("union", fill + union), bench.vm("sets_base", fill)),
            "python3 set": (bench.py("union", PY_SETS.replace("WORK", PY_UNION.strip("\n"))), set_base),
        }
        if have_sqlite:
            sides["sqlite3"] = bench.sqlite(
                "union", a, b, "SELECT count(*) FROM (SELECT v FROM a UNION SELECT v FROM b);")
        bench.compare("union", sides)

        join = f"{BASE_A} {SET_CELLS} {BASE_B} {SET_CELLS} 0 %SQL_JOIN POP POP\n" * SQL_REPEAT
        sides = {
            "vantelc": (bench.vm("join", fill + join), bench.vm("sets_base", fill)),
            "python3 dict": (bench.py("join", PY_SETS.replace("WORK", PY_JOIN.strip("\n"))), set_base),
        }
        if have_sqlite:
            sides["sqlite3"] = bench.sqlite("join", a, b, "SELECT count(*) FROM a JOIN b ON a.v = b.v;")
        bench.compare("join", sides)
        if not have_sqlite:
            print("sqlite3 is not installed: its side is skipped")


if __name__ == "__main__":
    main()
