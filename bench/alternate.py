#!/usr/bin/env python3
"""Times commands in turn, as whole processes: the one way every bench here
compares a command with its peer.

The machine is shared and its speed drifts, so a comparison is never one run
of each, nor the best of a few back-to-back runs: each round runs every
command once (A B A B ..., or A B C A B C ... for more), each round starting
one command further on so that whatever the command before leaves behind
(cold caches, a busy core) falls on each alike. A warm-up run of each comes
first and is not counted. Every run records its wall time and its CPU time
(user + system, the kernel's accounting of the child); CPU time is the
figure to compare on a busy machine, wall time is printed beside it.

Ratios are taken round by round (A's run over B's run of the same round) and
their median is reported, never the ratio of two medians. Where a command's
start-up or set-up is to be left out, the bench times that side's own base
command (the same program doing nothing, or without the measured part) in
the same rounds, and `net` takes it off round by round; a bench does that
for both sides or for neither.

As a library:

    import alternate
    runs = alternate.alternate({"vm": [...], "vm0": [...], "lua": [...], "lua0": [...]}, rounds=5)
    vm = alternate.net(runs["vm"], runs["vm0"])
    lua = alternate.net(runs["lua"], runs["lua0"])
    alternate.median(vm), alternate.ratio(vm, lua), alternate.ratio(vm, lua, "wall")

From a shell script (one line: median wall of A and B, median CPU of A and
B, in seconds, then the medians of the per-round ratios A/B, wall and CPU):

    bench/alternate.py [--rounds N] [--base-a CMD] [--base-b CMD] 'CMD A' 'CMD B'

Each command string is split as a shell splits words and run without a
shell, its output discarded. A command that fails ends the bench.
"""
import argparse
import os
import shlex
import statistics
import subprocess
import sys
import time
from dataclasses import dataclass


@dataclass
class Run:
    wall: float
    cpu: float
    out: str = None  # standard output, for a command that reports figures of its own


@dataclass
class Command:
    """A command with what it needs beyond its argument list."""
    argv: list
    stdin: str = None  # a file read as the command's standard input
    cwd: str = None
    env: dict = None
    capture: bool = False  # keep standard output in Run.out


def run_once(cmd):
    """One run of a command (an argument list or a Command), output discarded."""
    if not isinstance(cmd, Command):
        cmd = Command(list(cmd))
    stdin = open(cmd.stdin, "rb") if cmd.stdin else subprocess.DEVNULL
    out = None
    try:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd.argv, stdin=stdin, stdout=subprocess.PIPE if cmd.capture else subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, cwd=cmd.cwd, env=cmd.env)
        if cmd.capture:
            out = proc.stdout.read().decode("utf-8", "replace")
            proc.stdout.close()
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
    finally:
        if cmd.stdin:
            stdin.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"failed with status {code}: {' '.join(map(str, cmd.argv))}")
    return Run(wall, usage.ru_utime + usage.ru_stime, out)


def alternate(commands, rounds, warmup=1):
    """Runs of each command, keyed as `commands` is: `rounds` rounds of every
    command once, in turn, round r starting with the (r mod n)th command;
    run i of every command belongs to round i."""
    names = list(commands)
    for _ in range(warmup):
        for name in names:
            run_once(commands[name])
    runs = {name: [] for name in names}
    for r in range(rounds):
        turn = r % len(names)
        for name in names[turn:] + names[:turn]:
            runs[name].append(run_once(commands[name]))
    return runs


def net(full, base):
    """Round by round, a command's run less its base command's run of the
    same round (start-up and set-up taken off); never below zero."""
    return [Run(max(f.wall - b.wall, 0.0), max(f.cpu - b.cpu, 0.0)) for f, b in zip(full, base)]


def median(runs, what="cpu"):
    return statistics.median(getattr(r, what) for r in runs)


def ratios(a, b, what="cpu"):
    """A's run over B's run, round by round. CPU time may be accounted in
    whole clock ticks: a round where B shows 0 has no ratio."""
    return [getattr(x, what) / getattr(y, what) for x, y in zip(a, b) if getattr(y, what) > 0]


def ratio(a, b, what="cpu"):
    """Median of the per-round ratios A/B; None when no round has one."""
    r = ratios(a, b, what)
    return statistics.median(r) if r else None


def main():
    ap = argparse.ArgumentParser(description="Times two commands in turn and prints medians and per-round ratios.")
    ap.add_argument("--rounds", type=int, default=11)
    ap.add_argument("--base-a", help="A's base command, taken off A round by round")
    ap.add_argument("--base-b", help="B's base command, taken off B round by round")
    ap.add_argument("a")
    ap.add_argument("b")
    args = ap.parse_args()
    if (args.base_a is None) != (args.base_b is None):
        sys.exit("give a base command for both sides or for neither")
    commands = {"a": shlex.split(args.a), "b": shlex.split(args.b)}
    if args.base_a is not None:
        commands["a0"] = shlex.split(args.base_a)
        commands["b0"] = shlex.split(args.base_b)
    runs = alternate(commands, args.rounds)
    a, b = runs["a"], runs["b"]
    if args.base_a is not None:
        a, b = net(a, runs["a0"]), net(b, runs["b0"])
    wall, cpu = ratio(a, b, "wall"), ratio(a, b, "cpu")
    print(f"{median(a, 'wall'):.4f} {median(b, 'wall'):.4f} {median(a):.4f} {median(b):.4f} "
          f"{wall or 0.0:.2f} {cpu or 0.0:.2f}")


if __name__ == "__main__":
    main()
