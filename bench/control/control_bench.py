#!/usr/bin/env python3
"""Control-flow benchmarks through `vantelc run`, beside the same programs in
Lua 5.4 when it is installed:
  - a counting loop of 10^7 passes (LOOP_CNT / JMP),
  - recursive fib(27) by CALL / RET,
  - TMR_EXEC of a 1,000-step body against a plain CALL of it (TMR_EXEC runs
    the body three times, one step at a time).

Each comparison runs its commands in turn by bench/alternate.py, with each
interpreter's start-up (an empty program) timed in the same rounds and taken
off its own side round by round. Printed: median CPU and wall seconds of
each side and the medians of the per-round ratios. Not run by CI.

usage: control_bench.py [path/to/vantelc] [rounds]   (defaults: build/toolchain/vantelc, 5)
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import alternate  # noqa: E402
import opcodes  # noqa: E402

FIB_ASM = """        27 @fib CALL
        HALT
.fib    DUP 1 SUB @rec JMPIF        ; n <= 1: fib(n) = n
        RET
.rec    DUP DEC @fib CALL           ; n, fib(n - 1)
        SWAP 2 SUB @fib CALL        ; fib(n - 1), fib(n - 2)
        ADD RET
"""
FIB_LUA = """local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
fib(27)
"""
LOOP_LUA = """local n = 10000000
while n > 0 do n = n - 1 end
"""


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def redundant(calling, after):
    """20,000 calls of a body of 999 NOPs and RET, by `calling` (CALL or
    TMR_EXEC) followed twice by `after`. Cubes: [0] 20000 [1] 8 [2] calling
    [3] after [4] after [5] 1 [6] LOOP_CNT [7] HALT, then the body. The body
    has no data cubes: TMR_EXEC runs every cube as an instruction."""
    return opcodes.kelu([20000, 8, calling, after, after, 1, "LOOP_CNT", "HALT"] + ["NOP"] * 999 + ["RET"])


def report(name, runs, a, b, a_label, b_label):
    x = alternate.net(runs[a], runs[a + "0"])
    y = alternate.net(runs[b], runs[b + "0"])
    cpu, wall = alternate.ratio(x, y), alternate.ratio(x, y, "wall")
    print(f"{name:6} {a_label} {alternate.median(x):7.3f} s cpu ({alternate.median(x, 'wall'):7.3f} wall)   "
          f"{b_label} {alternate.median(y):7.3f} s cpu ({alternate.median(y, 'wall'):7.3f} wall)   "
          f"ratio {cpu:.2f} cpu ({wall:.2f} wall)")


def main():
    vantelc = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/toolchain/vantelc")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    if not os.access(vantelc, os.X_OK):
        sys.exit(f"vantelc not found: {vantelc} (pass its path)")
    lua = shutil.which("lua5.4")
    with tempfile.TemporaryDirectory(prefix="vantel_bench_control.") as work:
        empty = write(os.path.join(work, "empty.kelu"), "")
        # [0] 10000000 [1] 4 [2] LOOP_CNT [3] HALT [4] 1 [5] JMP
        loop = write(os.path.join(work, "loop.kelu"), opcodes.kelu([10000000, 4, "LOOP_CNT", "HALT", 1, "JMP"]))
        fib = opcodes.compile_asm(vantelc, FIB_ASM, os.path.join(work, "fib"))
        vm0 = [vantelc, "run", empty]
        print(f"times less each side's start-up, {rounds} rounds in turn, medians; ratios per round")
        for name, kelu, lua_text in (("loop", loop, LOOP_LUA), ("fib", fib, FIB_LUA)):
            if lua is None:
                runs = alternate.alternate({"vm": [vantelc, "run", kelu], "vm0": vm0}, rounds)
                x = alternate.net(runs["vm"], runs["vm0"])
                print(f"{name:6} vantelc {alternate.median(x):7.3f} s cpu   (lua5.4 not installed)")
                continue
            script = write(os.path.join(work, name + ".lua"), lua_text)
            lua0 = write(os.path.join(work, "empty.lua"), "")
            runs = alternate.alternate({"vm": [vantelc, "run", kelu], "lua": [lua, script],
                                        "vm0": vm0, "lua0": [lua, lua0]}, rounds)
            report(name, runs, "vm", "lua", "vantelc", "lua5.4")
        plain = write(os.path.join(work, "plain.kelu"), redundant("CALL", "NOP"))
        tmr = write(os.path.join(work, "tmr.kelu"), redundant("TMR_EXEC", "POP"))
        runs = alternate.alternate({"tmr": [vantelc, "run", tmr], "plain": [vantelc, "run", plain],
                                    "tmr0": vm0, "plain0": vm0}, rounds)
        report("tmr", runs, "tmr", "plain", "TMR_EXEC", "plain CALL")


if __name__ == "__main__":
    main()
