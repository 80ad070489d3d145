#!/usr/bin/env python3
"""Start-up of vantelc against lua5.4 and python3, whole processes.

Usage: startup_bench.py [VANTELC] [ROUNDS]   (defaults: build/toolchain/vantelc, 30)

Each round runs every command once, in turn (vantelc run, vantelc compile,
vantelc exec, lua5.4 -e '', python3 -c pass), timed by bench/alternate.py,
which starts each round one command further on: whichever command runs right
after python3 (the largest process, which leaves the caches and page tables
cold) pays for it, and every command takes that place as often as the
others. Printed per command: median wall and CPU (user + sys) time over the
rounds and the median peak RSS as /usr/bin/time -f %M reports it; then the
ratios to lua5.4 and python3 taken round by round (median, min, max).
Start-up is what is measured here, so nothing is taken off either side.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import alternate  # noqa: E402

ONE_CUBE = "HALT\n"
TEN_LINES = """; ten lines: a loop that sums 1..10
        0 10                    ; sum, n
.loop                           ; sum, n
        DUP ROT ADD SWAP        ; sum + n, n
        DEC DUP                 ; sum + n, n - 1, n - 1
        @loop JMPIF             ; again while n - 1 > 0
        POP                     ; sum
        DUP ADD                 ; 2 * sum
        HALT
"""


def peak_rss_kib(argv, cwd, runs=5):
    values = []
    with tempfile.NamedTemporaryFile("r") as out:
        for _ in range(runs):
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name] + argv, cwd=cwd, check=True,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            out.seek(0)
            values.append(int(out.read().split()[-1]))
    return statistics.median(values)


def main():
    vantelc = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/toolchain/vantelc")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    # The system's interpreter, not a version manager's wrapper script.
    python3 = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else shutil.which("python3")
    for tool in ("lua5.4", python3 or "python3", "/usr/bin/time"):
        if shutil.which(tool) is None:
            sys.exit(f"startup bench: {tool} is not installed")
    with tempfile.TemporaryDirectory(prefix="vantel_startup_") as work:
        with open(os.path.join(work, "one.asm"), "w") as f:
            f.write(ONE_CUBE)
        with open(os.path.join(work, "ten.asm"), "w") as f:
            f.write(TEN_LINES)
        subprocess.run([vantelc, "compile", "one.asm", "one.kelu"], cwd=work, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        commands = [
            ("vantelc run one-cube", [vantelc, "run", "one.kelu"]),
            ("vantelc compile ten-line", [vantelc, "compile", "ten.asm", "ten.kelu"]),
            ("vantelc exec ten-line", [vantelc, "exec", "ten.asm"]),
            ("lua5.4 -e ''", ["lua5.4", "-e", ""]),
            ("python3 -c pass", [python3, "-c", "pass"]),
        ]
        runs = alternate.alternate({name: alternate.Command(argv, cwd=work) for name, argv in commands}, rounds)
        print(f"start-up, {rounds} rounds, medians (wall and cpu in ms, peak RSS in KiB as /usr/bin/time -f %M)")
        print(f"{'command':28} {'wall':>8} {'cpu':>8} {'peak':>8}")
        for name, argv in commands:
            wall = alternate.median(runs[name], "wall") * 1e3
            cpu = alternate.median(runs[name]) * 1e3
            print(f"{name:28} {wall:8.2f} {cpu:8.2f} {peak_rss_kib(argv, work):8.0f}")
        for peer in ("lua5.4 -e ''", "python3 -c pass"):
            print(f"ratio to {peer} per round: median (min .. max)")
            for name, _ in commands[:3]:
                for what in ("wall", "cpu"):
                    r = alternate.ratios(runs[name], runs[peer], what)
                    if r:
                        print(f"  {name:28} {what:4} {statistics.median(r):6.2f}x ({min(r):.2f} .. {max(r):.2f})")


if __name__ == "__main__":
    main()
