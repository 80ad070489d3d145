#!/usr/bin/env python3
"""Desktop CPU with two Finder windows on a folder of 150,000 entries against
two on a folder of 100, over a fixed number of frames; and the same with the
second window on a third folder (100 entries) instead, so the two windows
show different folders.

Usage: finder_cpu.py [BUILD] [OTHER_BUILD]   (default: build)

Each build's bench/shell_finder_frames runs the start-up desktop with a
second Finder, both on the folder, for FRAMES frames (default 300, ten
seconds of the desktop's 30 a second) and prints the CPU time of the frames
as a share of one core at 30 frames a second ("points"). The folders are
made once, in a temporary folder, last changed an hour before, as a folder
at rest is. The commands run in turn through bench/alternate.py (ROUNDS
rounds, default 7, a warm-up first); printed per build: the median points
of each folder, the median of the per-round differences (150,000 less 100)
and the medians of the processes' wall and CPU time beside them. The goal:
a difference of at most 2 points.
"""
import os
import re
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import alternate  # noqa: E402

SIZES = {"150000": 150000, "100": 100}


def make_folder(root, n):
    path = os.path.join(root, f"folder_{n}")
    os.makedirs(path)
    for i in range(n):
        open(os.path.join(path, f"file{i:06d}.txt"), "a").close()
    hour_ago = time.time() - 3600
    os.utime(path, (hour_ago, hour_ago))
    return path


def points(run):
    m = re.search(r"points ([0-9.]+)", run.out or "")
    if not m:
        sys.exit(f"no figure in: {run.out!r}")
    return float(m.group(1))


def main():
    builds = sys.argv[1:] or ["build"]
    frames = os.environ.get("FRAMES", "300")
    rounds = int(os.environ.get("ROUNDS", "7"))
    with tempfile.TemporaryDirectory(prefix="vantel_finder_cpu_") as root:
        folders = {name: make_folder(root, n) for name, n in SIZES.items()}
        other = make_folder(os.path.join(root, "other"), 100)
        commands = {}
        for b, build in enumerate(builds):
            program = os.path.join(build, "bench", "shell_finder_frames")
            if not os.access(program, os.X_OK):
                sys.exit(f"missing {program}: build the shell_finder_frames target first")
            env = dict(os.environ, VANTEL_MODULE_DIR=os.path.join(build, "toolchain"))
            for name, folder in folders.items():
                for layout, extra in (("same", []), ("apart", [other])):
                    commands[(b, name, layout)] = alternate.Command([program, folder, frames] + extra, env=env,
                                                                    capture=True)
        runs = alternate.alternate(commands, rounds)
    for b, build in enumerate(builds):
        print(f"{build}: {frames} frames, {rounds} rounds")
        for layout, title in (("same", "both windows on the folder"),
                              ("apart", "one window on the folder, one on another of 100")):
            big, small = runs[(b, "150000", layout)], runs[(b, "100", layout)]
            diff = [points(x) - points(y) for x, y in zip(big, small)]
            print(f"  {title}:")
            for name, rs in (("150,000 entries", big), ("100 entries", small)):
                print(f"    {name:16s} points {statistics.median(points(r) for r in rs):6.2f}"
                      f"   process wall {alternate.median(rs, 'wall'):.3f} s cpu {alternate.median(rs, 'cpu'):.3f} s")
            print(f"    difference (median of rounds) {statistics.median(diff):+.2f} points"
                  f" (min {min(diff):+.2f}, max {max(diff):+.2f}); goal at most +2")


if __name__ == "__main__":
    main()
