#!/usr/bin/env python3
"""Interpreter speed on six loop programs, each written three times: VM
assembly (run by vantelc), Lua 5.4 and Python 3 (the Debian interpreters).

    bench/interp/run.py [--build build] [--rounds 5] [--only name,...]

First every program runs at a small N in all three languages and the printed
results must agree. Then the VM step count of the full-size run is taken once
with --profile, and whole processes are timed in turn (VM, Lua, Python, VM,
Lua, Python, ...) for the given number of rounds. Printed per program: the
median wall time of each, VM steps per second, and the medians of the
per-round ratios VM/Lua and VM/Python.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")

# name, N for the agreement check, N for the timed runs, what it exercises
CASES = [
    ("cell_sum", 1000, 10_000_000, "sum 1..N in a cell (LOAD/ADD/STORE, DEC, JMPIF)"),
    ("stack_sum", 1000, 10_000_000, "sum 1..N on the stack (SWAP/OVER/ADD)"),
    ("nested_mul", 30, 3000, "N x N nested loops with MUL"),
    ("fib", 15, 32, "recursive fib(N) by CALL/RET"),
    ("grow_string", 1000, 100_000, "one string grown N times by STR_CAT"),
    ("short_strings", 1000, 1_000_000, "N short strings by STR_CAT"),
]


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
        text = f.read().replace("{N}", str(n))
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


def wall(cmd):
    t0 = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - t0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--only", default="")
    args = ap.parse_args()
    vantelc = os.path.abspath(os.path.join(args.build, "toolchain", "vantelc"))
    if not os.access(vantelc, os.X_OK):
        sys.exit(f"missing {vantelc}: build first")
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
        print(f"results agree at small N; {args.rounds} rounds, whole processes, medians")
        print(f"{'program':14} {'N':>10} {'vm s':>8} {'lua s':>8} {'py s':>8} {'M steps/s':>10} "
              f"{'vm/lua':>7} {'vm/py':>7}")
        for name, _, big, what in cases:
            kelu = compile_program(vantelc, work, name, big)
            steps = vm_steps(vantelc, kelu)
            cmds = {
                "vm": [vantelc, "run", kelu],
                "lua": [lua, os.path.join(PROGRAMS, name + ".lua"), str(big)],
                "py": [python, os.path.join(PROGRAMS, name + ".py"), str(big)],
            }
            times = {k: [] for k in cmds}
            for _ in range(args.rounds):
                for k, cmd in cmds.items():
                    times[k].append(wall(cmd))
            vm_lua = statistics.median(v / l for v, l in zip(times["vm"], times["lua"]))
            vm_py = statistics.median(v / p for v, p in zip(times["vm"], times["py"]))
            med = {k: statistics.median(v) for k, v in times.items()}
            print(f"{name:14} {big:>10} {med['vm']:8.3f} {med['lua']:8.3f} {med['py']:8.3f} "
                  f"{steps / med['vm'] / 1e6:10.1f} {vm_lua:7.2f} {vm_py:7.2f}   # {what}")
            print("  per round vm/lua: " + " ".join(f"{v / l:.2f}" for v, l in zip(times["vm"], times["lua"])) +
                  "   vm/py: " + " ".join(f"{v / p:.2f}" for v, p in zip(times["vm"], times["py"])))


if __name__ == "__main__":
    main()
