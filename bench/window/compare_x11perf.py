#!/usr/bin/env python3
"""One 1280 x 800 paint of the host window with MIT-SHM against x11perf's own
MIT-SHM put (-shmput500), per pixel, on the same X server: the paint row of
window_paint_bench and x11perf run in turn by bench/alternate.py, each
reporting its own time per put; printed are the medians and the median of
the per-round ratios paint / x11perf. Needs an X server and x11perf
(x11-apps), for instance:

  xvfb-run -a -s "-screen 0 1920x1080x24" bench/window/compare_x11perf.py [build-dir] [rounds]
"""
import os
import re
import shutil
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import alternate  # noqa: E402

X11PERF_PIXELS = 500 * 500


def paint_ns(out):
    """The bench's closing line: "per pixel: paint with MIT-SHM N ns, ..."."""
    m = re.search(r"paint with MIT-SHM ([0-9.]+) ns", out)
    if not m or float(m.group(1)) <= 0:
        sys.exit(f"window_paint_bench painted nothing with MIT-SHM:\n{out.strip()}")
    return float(m.group(1))


def x11perf_ns(out):
    m = re.search(r"@\s*([0-9.]+)\s*msec.*ShmPutImage", out)
    if not m:
        sys.exit("x11perf gave no ShmPutImage figure")
    return float(m.group(1)) * 1e6 / X11PERF_PIXELS


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    bench = os.path.join(build, "bench", "window_paint_bench")
    if not os.environ.get("DISPLAY"):
        print("x11perf comparison skipped: no display (run it under xvfb-run)")
        return
    if shutil.which("x11perf") is None:
        print("x11perf comparison skipped: x11perf is not installed (apt-get install x11-apps)")
        return
    if not os.access(bench, os.X_OK):
        sys.exit(f"missing {bench}: build first")
    # The window is drawn by the window module beside vantelc.
    env = dict(os.environ, VANTEL_MODULE_DIR=os.path.abspath(os.path.join(build, "toolchain")))
    runs = alternate.alternate({
        "paint": alternate.Command([bench, "--benchmark_filter=^BM_PaintShm"],
                                   env=env, capture=True),
        "x11perf": alternate.Command(["x11perf", "-shmput500", "-repeat", "1", "-time", "2"], capture=True),
    }, rounds)
    ours = [paint_ns(r.out) for r in runs["paint"]]
    theirs = [x11perf_ns(r.out) for r in runs["x11perf"]]
    ratio = statistics.median(a / b for a, b in zip(ours, theirs))
    print(f"per pixel, {rounds} rounds in turn, medians: paint with MIT-SHM {statistics.median(ours):.3f} ns, "
          f"x11perf -shmput500 {statistics.median(theirs):.3f} ns; paint / x11perf per round {ratio:.3f}")


if __name__ == "__main__":
    main()
