#!/usr/bin/env python3
"""Arithmetic benchmarks of vantelc against Lua 5.4 and Python 3.

Runs, through `vantelc run`:
  loop   an integer loop of 10^7 passes mixing ADD, MUL, LT and JMPIF
  prime  IS_PRIME of 141,214,768,091 (375785^2 + 401866), 100 times
  fib    FIB of 10^6, 1000 times, beside FIB of 10, 1000 times (the fast
         doubling keeps the two close)
and the same loop and trial division in Lua 5.4 and Python 3 in the same
run, then prints each CPU time and the vantelc/peer ratios. Not run by CI.

usage: arith_bench.py [path/to/vantelc]   (default: ./toolchain/vantelc)
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile

LOOP_PASSES = 10_000_000
PRIME_REPEAT = 100
FIB_REPEAT = 1000

LOOP_ASM = f"""
0 10001 STORE
0
.loop
DUP 3 MUL 7 ADD 10001 LOAD ADD 10001 STORE
1 ADD
DUP {LOOP_PASSES} LT @loop JMPIF
"""

PRIME_ASM = "375785 DUP MUL 401866 ADD IS_PRIME POP\n" * PRIME_REPEAT

LOOP_LUA = f"""
local acc, i = 0, 0
while i < {LOOP_PASSES} do
  acc = acc + i * 3 + 7
  i = i + 1
end
"""

PRIME_LUA = f"""
local n = 375785 * 375785 + 401866
for r = 1, {PRIME_REPEAT} do
  local i, prime = 2, true
  while i * i <= n do
    if n % i == 0 then prime = false break end
    i = i + 1
  end
end
"""

LOOP_PY = f"""
acc = 0
i = 0
while i < {LOOP_PASSES}:
    acc = acc + i * 3 + 7
    i = i + 1
"""

PRIME_PY = f"""
n = 375785 * 375785 + 401866
for r in range({PRIME_REPEAT}):
    i = 2
    prime = True
    while i * i <= n:
        if n % i == 0:
            prime = False
            break
        i += 1
"""


def timed(cmd):
    """CPU seconds (user + system) of the child: steadier than wall time on a
    busy machine."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def vantelc_time(vantelc, work, name, source):
    asm = os.path.join(work, name + ".asm")
    kelu = os.path.join(work, name + ".kelu")
    with open(asm, "w", encoding="utf-8") as f:
        f.write(source)
    subprocess.run([vantelc, "compile", asm, kelu], stdout=subprocess.DEVNULL, check=True)
    return timed([vantelc, "run", kelu])


def script_time(interpreter, work, name, source):
    if interpreter is None:
        return None
    path = os.path.join(work, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(source)
    return timed([interpreter, path])


def main():
    vantelc = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "toolchain/vantelc")
    lua = shutil.which("lua5.4")
    python = sys.executable
    with tempfile.TemporaryDirectory(prefix="arith_bench_") as work:
        start_up = vantelc_time(vantelc, work, "empty", "0\n")
        rows = [
            ("loop 10^7", vantelc_time(vantelc, work, "loop", LOOP_ASM),
             script_time(lua, work, "loop.lua", LOOP_LUA), script_time(python, work, "loop.py", LOOP_PY)),
            (f"IS_PRIME x{PRIME_REPEAT}", vantelc_time(vantelc, work, "prime", PRIME_ASM),
             script_time(lua, work, "prime.lua", PRIME_LUA), script_time(python, work, "prime.py", PRIME_PY)),
        ]
        fib_big = vantelc_time(vantelc, work, "fib_big", "1000000 FIB POP\n" * FIB_REPEAT)
        fib_small = vantelc_time(vantelc, work, "fib_small", "10 FIB POP\n" * FIB_REPEAT)

    def fmt(t):
        return "   n/a" if t is None else f"{t:6.3f}s"

    def ratio(a, b):
        return "   n/a" if b is None or b <= 0 else f"{a / b:6.2f}"

    print(f"vantelc start-up (empty program): {start_up:.3f}s")
    print(f"{'benchmark':<16} {'vantelc':>8} {'lua5.4':>8} {'python3':>8} {'v/lua':>7} {'v/py':>7}")
    for name, v, l, p in rows:
        print(f"{name:<16} {fmt(v):>8} {fmt(l):>8} {fmt(p):>8} {ratio(v, l):>7} {ratio(v, p):>7}")
    print(f"FIB 10^6 x{FIB_REPEAT}: {fib_big:.3f}s   FIB 10 x{FIB_REPEAT}: {fib_small:.3f}s "
          f"(ratio {fib_big / fib_small:.2f}; flat when close to 1)")


if __name__ == "__main__":
    main()
