#!/usr/bin/env python3
"""Arithmetic benchmarks of vantelc against Lua 5.4 and Python 3.

Runs, through `vantelc run`:
  loop   an integer loop of 10^7 passes mixing ADD, MUL, LT and JMPIF
  prime  IS_PRIME of 141,214,768,091 (375785^2 + 401866), 100 times
  fib    FIB of 10^6, 1000 times, beside FIB of 10, 1000 times (the fast
         doubling keeps the two close)
and the same loop and trial division in Lua 5.4 and Python 3, all timed in
turn by bench/alternate.py, each interpreter's start-up (an empty program)
timed in the same rounds and taken off its own side round by round. Prints
each median CPU time and the medians of the per-round vantelc/peer ratios.
Not run by CI.

usage: arith_bench.py [path/to/vantelc] [rounds]   (defaults: ./toolchain/vantelc, 5)
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import alternate  # noqa: E402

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


def vantelc_program(vantelc, work, name, source):
    asm = os.path.join(work, name + ".asm")
    kelu = os.path.join(work, name + ".kelu")
    with open(asm, "w", encoding="utf-8") as f:
        f.write(source)
    subprocess.run([vantelc, "compile", asm, kelu], stdout=subprocess.DEVNULL, check=True)
    return [vantelc, "run", kelu]


def script(interpreter, work, name, source):
    path = os.path.join(work, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(source)
    return [interpreter, path]


def main():
    vantelc = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "toolchain/vantelc")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    lua = shutil.which("lua5.4")
    python = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable
    with tempfile.TemporaryDirectory(prefix="arith_bench_") as work:
        base = {"vm": vantelc_program(vantelc, work, "empty", "0\n"), "py": script(python, work, "empty.py", "")}
        if lua:
            base["lua"] = script(lua, work, "empty.lua", "")
        rows = []
        for name, asm, lua_src, py_src in (("loop 10^7", LOOP_ASM, LOOP_LUA, LOOP_PY),
                                           (f"IS_PRIME x{PRIME_REPEAT}", PRIME_ASM, PRIME_LUA, PRIME_PY)):
            stem = name.split()[0].lower()
            cmds = {"vm": vantelc_program(vantelc, work, stem, asm), "py": script(python, work, stem + ".py", py_src)}
            if lua:
                cmds["lua"] = script(lua, work, stem + ".lua", lua_src)
            cmds.update({k + "0": v for k, v in base.items()})
            runs = alternate.alternate(cmds, rounds)
            rows.append((name, {k: alternate.net(runs[k], runs[k + "0"]) for k in base}))
        fib = alternate.alternate({"big": vantelc_program(vantelc, work, "fib_big", "1000000 FIB POP\n" * FIB_REPEAT),
                                   "small": vantelc_program(vantelc, work, "fib_small", "10 FIB POP\n" * FIB_REPEAT),
                                   "big0": base["vm"], "small0": base["vm"]}, rounds)
        fib_big, fib_small = alternate.net(fib["big"], fib["big0"]), alternate.net(fib["small"], fib["small0"])
        start_up = alternate.median(fib["big0"])

    def fmt(runs):
        return "   n/a" if runs is None else f"{alternate.median(runs):6.3f}s"

    def ratio(a, b):
        r = None if b is None else alternate.ratio(a, b)
        return "   n/a" if r is None else f"{r:6.2f}"

    print(f"CPU seconds less start-up (vantelc's empty program: {start_up:.3f}s), {rounds} rounds in turn, "
          "medians; ratios per round")
    print(f"{'benchmark':<16} {'vantelc':>8} {'lua5.4':>8} {'python3':>8} {'v/lua':>7} {'v/py':>7}")
    for name, side in rows:
        v, l, p = side["vm"], side.get("lua"), side["py"]
        print(f"{name:<16} {fmt(v):>8} {fmt(l):>8} {fmt(p):>8} {ratio(v, l):>7} {ratio(v, p):>7}")
    print(f"FIB 10^6 x{FIB_REPEAT}: {alternate.median(fib_big):.3f}s   FIB 10 x{FIB_REPEAT}: "
          f"{alternate.median(fib_small):.3f}s (ratio {ratio(fib_big, fib_small).strip()}; flat when close to 1)")


if __name__ == "__main__":
    main()
