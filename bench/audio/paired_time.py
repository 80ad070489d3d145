#!/usr/bin/env python3
"""Times two commands in turn, A B A B ..., as whole processes.

Usage: paired_time.py RUNS 'COMMAND A' 'COMMAND B'

Each command string is split as a shell splits words and run without a
shell, output discarded; one warm-up run of each first. Prints one line:
median wall of A, of B, median CPU (user + sys) of A, of B (seconds), then
the medians of the per-pair ratios A/B for wall and CPU. A command that
fails ends the script with status 1.
"""
import os
import shlex
import statistics
import subprocess
import sys
import time


def run(argv):
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(argv)}")
    return wall, usage.ru_utime + usage.ru_stime


def main():
    runs = int(sys.argv[1])
    a, b = shlex.split(sys.argv[2]), shlex.split(sys.argv[3])
    run(a)
    run(b)
    sa, sb = [], []
    for _ in range(runs):
        sa.append(run(a))
        sb.append(run(b))
    med = lambda s, k: statistics.median(x[k] for x in s)
    # CPU time may be accounted in whole ticks: a pair whose B shows 0 has no ratio.
    ratio = lambda k: statistics.median([x[k] / y[k] for x, y in zip(sa, sb) if y[k] > 0] or [0.0])
    print(f"{med(sa, 0):.4f} {med(sb, 0):.4f} {med(sa, 1):.4f} {med(sb, 1):.4f} {ratio(0):.2f} {ratio(1):.2f}")


if __name__ == "__main__":
    main()
