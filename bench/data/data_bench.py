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
and `sqlite3` on the same numbers in the same run. Each vantelc program is
also run without the measured opcodes, and that baseline (start-up, loading
the numbers into cells, making the keys) is subtracted; sort -n and sqlite3
are treated the same way. Prints each time and the vantelc/peer ratios. Not
run by CI.

usage: data_bench.py [path/to/vantelc]   (default: ./toolchain/vantelc)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROUNDS = 20
KEYS = 4095
SORT_CELLS = 100_000
SET_CELLS = 10_000
SQL_REPEAT = 10
BASE_A = 20_000
BASE_B = 200_000

# The assembler has no mnemonics for these opcodes, nor for MACRO: programs
# write "N NOP" and the compiled text gets the MACRO instruction cube in place
# of each NOP, so N runs as an opcode.
OP_SORT2, OP_SQL_JOIN, OP_SQL_UNION = 265, 452, 453
OP_MACRO = 727


def instruction_letters(op):
    """KELU letters of the instruction cube of op (three base-9 digits in six trits)."""
    trits = []
    for _ in range(3):
        d = op % 9 - 4
        op //= 9
        t0 = (d + 1) % 3 - 1
        trits += [t0, (d - t0) // 3]
    return "".join({1: "T", -1: "A", 0: "O"}[t] for t in trits) + "O" * 21 + "U"


NOP_LETTERS = instruction_letters(0)
MACRO_LETTERS = instruction_letters(OP_MACRO)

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


def timed(cmd, stdin=None):
    start = time.perf_counter()
    subprocess.run(cmd, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def best_of(n, fn):
    return min(fn() for _ in range(n))


class Vantelc:
    def __init__(self, exe, tmp):
        self.exe = exe
        self.tmp = tmp

    def program(self, name, asm):
        src = os.path.join(self.tmp, name + ".asm")
        kelu = os.path.join(self.tmp, name + ".kelu")
        with open(src, "w") as f:
            f.write(asm)
        subprocess.run([self.exe, "compile", src, kelu], stdout=subprocess.DEVNULL, check=True)
        with open(kelu) as f:
            text = f.read()
        with open(kelu, "w") as f:
            f.write(text.replace(NOP_LETTERS, MACRO_LETTERS))
        return kelu

    # Time of `with` minus time of `without`, best of three each.
    def net(self, name, with_asm, without_asm):
        full = self.program(name, with_asm)
        base = self.program(name + "_base", without_asm)
        t_full = best_of(3, lambda: timed([self.exe, "run", full]))
        t_base = best_of(3, lambda: timed([self.exe, "run", base]))
        return max(t_full - t_base, 1e-6)


def py_time(fn):
    return best_of(3, lambda: _clock(fn))


def _clock(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def py_hash():
    for _ in range(ROUNDS):
        d = {}
        for i in range(KEYS):
            d[chr(0xAC00 + i) + chr(0xB000 + i)] = i
        for i in range(KEYS):
            d.get(chr(0xAC00 + i) + chr(0xB000 + i))


def py_keys_only():
    for _ in range(ROUNDS):
        for i in range(KEYS):
            chr(0xAC00 + i) + chr(0xB000 + i)
        for i in range(KEYS):
            chr(0xAC00 + i) + chr(0xB000 + i)


def py_union(a, b):
    for _ in range(SQL_REPEAT):
        seen = set(a)
        out = list(a)
        for v in b:
            if v not in seen:
                seen.add(v)
                out.append(v)


def py_join(a, b):
    for _ in range(SQL_REPEAT):
        inner = {}
        for j, v in enumerate(b):
            inner.setdefault(v, []).append(j)
        pairs = []
        for v in a:
            for j in inner.get(v, ()):
                pairs.append((v, b[j]))


def sqlite_net(tmp, a, b, query):
    if shutil.which("sqlite3") is None:
        return None
    fa = os.path.join(tmp, "a.txt")
    fb = os.path.join(tmp, "b.txt")
    with open(fa, "w") as f:
        f.write("\n".join(map(str, a)) + "\n")
    with open(fb, "w") as f:
        f.write("\n".join(map(str, b)) + "\n")
    load = f"CREATE TABLE a(v INTEGER);\nCREATE TABLE b(v INTEGER);\n.import {fa} a\n.import {fb} b\n"

    def run(script):
        path = os.path.join(tmp, "q.sql")
        with open(path, "w") as f:
            f.write(script)
        with open(path) as f:
            return timed(["sqlite3", ":memory:"], stdin=f)

    t_full = best_of(3, lambda: run(load + (query + "\n") * SQL_REPEAT))
    t_base = best_of(3, lambda: run(load))
    return max(t_full - t_base, 1e-6)


def sort_n_net(tmp, values):
    path = os.path.join(tmp, "sort.txt")
    with open(path, "w") as f:
        f.write("\n".join(map(str, values)) + "\n")
    t_full = best_of(3, lambda: timed(["sort", "-n", path]))
    t_base = best_of(3, lambda: timed(["cat", path]))
    return max(t_full - t_base, 1e-6)


def report(name, vantel, peers):
    line = f"{name:6s} vantelc {vantel * 1000:9.2f} ms"
    for peer, t in peers:
        if t is None:
            line += f" | {peer}: missing"
        else:
            line += f" | {peer} {t * 1000:8.2f} ms, ratio {vantel / t:7.2f}"
    print(line)


def main():
    exe = sys.argv[1] if len(sys.argv) > 1 else "./toolchain/vantelc"
    if not os.access(exe, os.X_OK):
        sys.exit(f"no vantelc at {exe}")
    sort_values = lcg(1, SORT_CELLS, LCG_MOD)
    a = lcg(1, SET_CELLS, SET_CELLS)
    b = lcg(2, SET_CELLS, SET_CELLS)

    with tempfile.TemporaryDirectory() as tmp:
        vm = Vantelc(exe, tmp)

        t = vm.net("hash", hash_asm(True), hash_asm(False))
        report("hash", t, [("python3 dict", max(py_time(py_hash) - py_time(py_keys_only), 1e-6))])

        fill = fill_asm("fill", BASE_A, SORT_CELLS, 1, LCG_MOD)
        t = vm.net("sort2", fill + f"{BASE_A} {SORT_CELLS} {OP_SORT2} NOP\n", fill)
        report("sort2", t, [("python3 sorted", py_time(lambda: sorted(sort_values))),
                            ("sort -n", sort_n_net(tmp, sort_values))])

        fill = fill_asm("fa", BASE_A, SET_CELLS, 1, SET_CELLS) + fill_asm("fb", BASE_B, SET_CELLS, 2, SET_CELLS)
        union = f"{BASE_A} {SET_CELLS} {BASE_B} {SET_CELLS} {OP_SQL_UNION} NOP POP POP\n" * SQL_REPEAT
        t = vm.net("union", fill + union, fill)
        report("union", t, [("python3 set", py_time(lambda: py_union(a, b))),
                            ("sqlite3", sqlite_net(tmp, a, b,
                                                   "SELECT count(*) FROM (SELECT v FROM a UNION SELECT v FROM b);"))])

        join = f"{BASE_A} {SET_CELLS} {BASE_B} {SET_CELLS} 0 {OP_SQL_JOIN} NOP POP POP\n" * SQL_REPEAT
        t = vm.net("join", fill + join, fill)
        report("join", t, [("python3 dict", py_time(lambda: py_join(a, b))),
                           ("sqlite3", sqlite_net(tmp, a, b, "SELECT count(*) FROM a JOIN b ON a.v = b.v;"))])


if __name__ == "__main__":
    main()
