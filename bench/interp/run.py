#!/usr/bin/env python3
"""Interpreter speed, each program written three times: VM assembly (run by
vantelc), Lua 5.4 and Python 3 (the Debian interpreters). The Lua and Python
twins are written as users of those languages write them: locals, the
language's own loops and library.

    bench/interp/run.py [--build build] [--rounds 5] [--only name,...] [--old other-build]

First every program runs at a small N in all three languages and the printed
results must agree. Then the VM step count of the full-size run is taken once
with --profile, and whole processes are timed in turn (VM, Lua, Python, VM,
Lua, Python, ...) for the given number of rounds, by bench/alternate.py (each
round starts one command further on). Printed per program: the
median CPU time (user + system, from the kernel's accounting of the child) and
wall time of each, VM steps per CPU second, and the medians of the per-round
ratios VM/Lua and VM/Python on CPU time (wall-time ratios beside them). The
machine may be shared, so CPU time is the figure to compare.

The map programs (word_count, letter_pairs) key their maps by short strings:
the VM's string hash takes one trit per byte, so such keys crowd a few of the
729 slots and probes run long. That hash is the VM's defined behaviour (its
values show through HASH_KEYS order), so the bench measures it as it is.
The twins compute the same values as the VM programs: where the VM's MOD and
DIV (balanced: the remainder lies within half the divisor either side of 0)
would differ from Lua's and Python's, the programs step by additions and
comparisons instead, or the VM program moves a negative remainder up by the
divisor (gcd_sum, quicksort's fill), or divides by an odd number that the
twins round the same way (mandelbrot). primes and collatz use MOD and DIV
only where the two roundings agree on what is printed: a remainder tested
against 0, an even number halved. gcd_sum takes each remainder in 0..b-1,
so its Euclid makes the same passes on all three (by balanced remainders it
would make about a quarter fewer). collatz stays below N = 113383, where no
value of the sequence passes 2^31 (the VM divides 32-bit readings).

Where the twins do the same work differently, as their users would:
grow_string collects its pieces and joins them once (table.concat,
''.join), while the VM program extends one string by STR_CAT each pass
(STR_CAT is what it measures; a byte buffer would be the VM's builder).
number_text is
nearly all number-to-text conversion (TOSTR against tostring and str), where
the VM is close to python3 (0.85 to 0.97 of its CPU time), not well ahead. float_pi prints floor(1000 pi): a TFloat holds about 28 bits
of mantissa, so only the leading digits agree with doubles, and the VM
program counts up to its result because the assembler has no name for
FLOOR.

With --old, a second build's vantelc (another commit's, say) runs each
program too, compiled by its own compiler, in the same rounds; its median
CPU time and the median per-round ratio vm/old are printed beside the rest.

The last six programs (quicksort to float_pi) were written from the task
alone, as each language's users write them, and are not read against the
run loop's fast steps. For quicksort and int_map the bench also times
N/100 and N/10, for edit_distance N/2 and 2N (n, 2n, 4n), for word_freq
N/10 and 10N, and prints the
CPU time per element at each size (per table cell for edit_distance), each
run less its interpreter's start-up (an empty program run in the same
round), with the factor between them: about 1 where the time grows as the
elements do (a little above for a sort's N log N). Where a peer's run at
the smallest size is little more than its start-up, its factor is mostly
noise.

edit_distance was written before its string steps were made faster, to
measure them: each letter of b is read by STR_GETC (b:byte(j), b[j - 1]) in
every cell of the table.

word_freq, str_sort, kv_parse and heap_queue were written before any step
was tuned for them. Their twins use what those languages' users reach for:
Counter and sorted, list.sort, split and partition into a defaultdict, heapq
in python3; tables, table.sort, string.find and string.sub, and a heap
written out in lua5.4. The VM programs take remainders and quotients
through small routines that move MOD's balanced remainder up (DIV rounds
to the nearest). The VM's parse slices the rest of a line off after each
pair (STR_FIND searches from the start), so its lines are 20 pairs long.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")
sys.path.insert(0, os.path.dirname(HERE))
import alternate  # noqa: E402  (bench/alternate.py: the shared way of timing in turn)

# name, N for the agreement check, N for the timed runs, what it exercises
CASES = [
    ("cell_sum", 1000, 10_000_000, "sum 1..N in a cell (LOAD/ADD/STORE, DEC, JMPIF)"),
    ("stack_sum", 1000, 10_000_000, "sum 1..N on the stack (SWAP/OVER/ADD)"),
    ("nested_mul", 30, 3000, "N x N nested loops with MUL"),
    ("fib", 15, 32, "recursive fib(N) by CALL/RET"),
    ("grow_string", 1000, 100_000, "one string grown N times by STR_CAT"),
    ("short_strings", 1000, 1_000_000, "N new strings \"k\"..i by ADD"),
    # Programs the run loop was not tuned to.
    ("sieve", 1000, 2_000_000, "sieve of Eratosthenes over N cells"),
    ("word_count", 1000, 200_000, "N decimal words counted in a string-keyed map"),
    ("letter_pairs", 1000, 200_000, "N two-letter words counted in a string-keyed map"),
    ("number_text", 1000, 1_000_000, "N numbers to text (TOSTR, STR_LEN, STR_GETC)"),
    ("insertion_sort", 200, 3000, "insertion sort of N cells"),
    ("binom", 10, 24, "C(N, N/2) by recursion on two arguments"),
    ("primes", 1000, 300_000, "primes below N by trial division (MOD)"),
    ("collatz", 1000, 100_000, "Collatz steps of 1..N-1 summed (MOD 2, DIV 2)"),
    ("gcd_sum", 30, 1000, "gcd(i, j) by Euclid over an N x N grid (MOD, CALL)"),
    # Written as users of each language write them, not read against the
    # run loop's fast steps.
    ("quicksort", 1000, 200_000, "recursive quicksort of N cells (PICK, DUP2, CALL)"),
    ("matrix_mul", 2, 100, "N rounds of a 40 x 40 matrix product over cells"),
    ("queens", 6, 12, "N queens by backtracking (PICK, ROT, DUP2, CALL)"),
    ("int_map", 1000, 100_000, "integer-keyed map grown to N keys, a lookup a key"),
    ("mandelbrot", 20, 400, "fixed-point Mandelbrot on an N x N grid (MUL, DIV)"),
    ("float_pi", 1000, 1_000_000, "midpoint rule over N steps in TFloats (ADD, MUL, DIV)"),
    # Strings walked character by character.
    ("edit_distance", 50, 2000, "edit distance of two N-letter strings (STR_GETC per table cell)"),
    # Text and maps as their users write them, and a priority queue in cells.
    ("word_freq", 1000, 200_000, "N generated words counted in a string-keyed map, the top 10"),
    ("str_sort", 1000, 50_000, "merge sort of N generated strings by STR_CMP"),
    ("kv_parse", 1000, 100_000, "N \"key=value;\" pairs split by STR_FIND/STR_SLICE/TOINT, summed per key"),
    ("heap_queue", 1000, 200_000, "binary min-heap in cells: N pushes, then N pops"),
]

# Programs whose time is also taken at other sizes, to show how the time per
# element grows: the sizes besides N, and the elements of a run of size n
# (edit distance fills an n x n table: 4x the time per doubling is 1.00 per
# element).
GROWTH = {
    "quicksort": (lambda big: [big // 100, big // 10], lambda n: n),
    "int_map": (lambda big: [big // 100, big // 10], lambda n: n),
    "edit_distance": (lambda big: [big // 2, big * 2], lambda n: n * n),
    "word_freq": (lambda big: [big // 10, big * 10], lambda n: n),
}


def find_peer(name, debian_path):
    # The Debian packages' interpreters; a python3 earlier on PATH may be
    # another build.
    if os.access(debian_path, os.X_OK):
        return debian_path
    found = shutil.which(name)
    if found is None:
        sys.exit(f"{name} is not installed (apt-get install {name})")
    return found


def write_program(work, name, n):
    with open(os.path.join(PROGRAMS, name + ".asm")) as f:
        text = f.read().replace("{N}", str(n)).replace("{HALF}", str(n // 2))
    asm = os.path.join(work, f"{name}_{n}.asm")
    with open(asm, "w") as f:
        f.write(text)
    return asm


def compile_program(vantelc, work, name, n):
    asm = write_program(work, name, n)
    kelu = asm[:-4] + ".kelu"
    subprocess.run([vantelc, "compile", asm, kelu], check=True, stdout=subprocess.DEVNULL)
    return kelu


def vm_result(vantelc, kelu):
    # `run` prints the final stack on standard error; the result is its top.
    out = subprocess.run([vantelc, "run", kelu], capture_output=True, text=True, check=True).stderr
    m = re.search(r"스택: \[(.*)\]", out)
    if not m or not m.group(1):
        sys.exit(f"no result from {kelu}:\n{out}")
    return m.group(1).split(", ")[-1]


def peer_result(cmd):
    return subprocess.run(cmd, capture_output=True, text=True, check=True).stdout.strip()


def vm_steps(vantelc, kelu):
    out = subprocess.run([vantelc, "--profile", "run", kelu], capture_output=True, text=True, check=True).stderr
    m = re.search(r"총 실행: (\d+) ops", out)
    if not m:
        sys.exit(f"no step count from --profile run of {kelu}")
    return int(m.group(1))


def commands(vantelc, lua, python, kelu, name, n):
    return {
        "vm": [vantelc, "run", kelu],
        "lua": [lua, os.path.join(PROGRAMS, name + ".lua"), str(n)],
        "py": [python, os.path.join(PROGRAMS, name + ".py"), str(n)],
    }


def empty_programs(vantelc, lua, python, work):
    """Each interpreter on a program that does nothing: its start-up."""
    empty_asm = os.path.join(work, "empty.asm")
    with open(empty_asm, "w") as f:
        f.write("HALT\n")
    empty_kelu = os.path.join(work, "empty.kelu")
    subprocess.run([vantelc, "compile", empty_asm, empty_kelu], check=True, stdout=subprocess.DEVNULL)
    empty_lua = os.path.join(work, "empty.lua")
    empty_py = os.path.join(work, "empty.py")
    for path, text in ((empty_lua, "local n = tonumber(arg[1])\n"), (empty_py, "import sys\nn = int(sys.argv[1])\n")):
        with open(path, "w") as f:
            f.write(text)
    return {"vm0": [vantelc, "run", empty_kelu], "lua0": [lua, empty_lua, "1"], "py0": [python, empty_py, "1"]}


def per_element(timed, empty, n):
    """Median CPU seconds per element, start-up (the empty program's runs) taken off round by round."""
    return alternate.median(alternate.net(timed, empty)) / n


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--only", default="")
    ap.add_argument("--old", default="", help="another build folder whose vantelc is timed alongside")
    args = ap.parse_args()
    vantelc = os.path.abspath(os.path.join(args.build, "toolchain", "vantelc"))
    if not os.access(vantelc, os.X_OK):
        sys.exit(f"missing {vantelc}: build first")
    old = os.path.abspath(os.path.join(args.old, "toolchain", "vantelc")) if args.old else ""
    if old and not os.access(old, os.X_OK):
        sys.exit(f"missing {old}")
    lua = find_peer("lua5.4", "/usr/bin/lua5.4")
    python = find_peer("python3", "/usr/bin/python3")
    only = set(filter(None, args.only.split(",")))
    cases = [c for c in CASES if not only or c[0] in only]

    with tempfile.TemporaryDirectory() as work:
        for name, small, big, _ in cases:
            kelu = compile_program(vantelc, work, name, small)
            lua_src = os.path.join(PROGRAMS, name + ".lua")
            py_src = os.path.join(PROGRAMS, name + ".py")
            got = (vm_result(vantelc, kelu), peer_result([lua, lua_src, str(small)]),
                   peer_result([python, py_src, str(small)]))
            if len(set(got)) != 1:
                sys.exit(f"{name} at N={small}: results differ (vm, lua, python) = {got}")
        print(f"results agree at small N; {args.rounds} rounds, whole processes, medians; "
              "ratios are medians of per-round CPU-time ratios (wall-time ratios in brackets)")
        print(f"{'program':15} {'N':>10} {'vm cpu':>7} {'lua cpu':>7} {'py cpu':>7} {'vm wall':>7} "
              f"{'M steps/s':>9} {'vm/lua':>14} {'vm/py':>14}")
        empty = empty_programs(vantelc, lua, python, work)
        full = {}
        for name, _, big, what in cases:
            kelu = compile_program(vantelc, work, name, big)
            steps = vm_steps(vantelc, kelu)
            cmds = commands(vantelc, lua, python, kelu, name, big)
            if old:
                old_work = os.path.join(work, "old")
                os.makedirs(old_work, exist_ok=True)
                cmds["old"] = [old, "run", compile_program(old, old_work, name, big)]
            if name in GROWTH:
                cmds.update(empty)
            runs = alternate.alternate(cmds, args.rounds)
            full[name] = runs
            med = {k: alternate.median(runs[k]) for k in ("vm", "lua", "py")}
            r = {(k, w): alternate.ratio(runs["vm"], runs[k], w) for k in ("lua", "py") for w in ("cpu", "wall")}
            print(f"{name:15} {big:>10} {med['vm']:7.3f} {med['lua']:7.3f} {med['py']:7.3f} "
                  f"{alternate.median(runs['vm'], 'wall'):7.3f} {steps / med['vm'] / 1e6:9.1f} "
                  f"{r['lua', 'cpu']:6.2f} ({r['lua', 'wall']:5.2f}) "
                  f"{r['py', 'cpu']:6.2f} ({r['py', 'wall']:5.2f})   # {what}")
            if old:
                print(f"  old vm cpu {alternate.median(runs['old']):.3f}, vm/old "
                      f"{alternate.ratio(runs['vm'], runs['old'], 'cpu'):.2f} "
                      f"({alternate.ratio(runs['vm'], runs['old'], 'wall'):.2f} wall)")
            print("  per round cpu vm/lua: " + " ".join(f"{v:.2f}" for v in alternate.ratios(runs["vm"], runs["lua"])) +
                  "   vm/py: " + " ".join(f"{v:.2f}" for v in alternate.ratios(runs["vm"], runs["py"])))

        growth = [c for c in cases if c[0] in GROWTH]
        if not growth:
            return
        print("\ngrowth: CPU time per element at N and other sizes, each run less its interpreter's start-up "
              "(an empty program, timed in the same rounds); the factor is the time per element at N over "
              "that at the other size (1.00 = the time grows as the elements do)")
        for name, _, big, _ in growth:
            sizes_of, elements = GROWTH[name]
            smaller = sizes_of(big)
            cmds = dict(empty)
            for n in smaller:
                kelu = compile_program(vantelc, work, name, n)
                for k, cmd in commands(vantelc, lua, python, kelu, name, n).items():
                    cmds[f"{k}{n}"] = cmd
            runs = alternate.alternate(cmds, args.rounds)
            for k in ("vm", "lua", "py"):
                big_each = per_element(full[name][k], full[name][k + "0"], elements(big))
                cells = []
                for n in smaller:
                    each = per_element(runs[f"{k}{n}"], runs[k + "0"], elements(n))
                    factor = f"x{big_each / each:5.2f}" if each > 0 else "  n/a"
                    cells.append(f"N={n}: {each * 1e6:7.3f} us ({factor})")
                print(f"{name:15} {k:3} N={big}: {big_each * 1e6:7.3f} us   " + "   ".join(cells))

if __name__ == "__main__":
    main()
