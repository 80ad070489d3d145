#!/usr/bin/env python3
"""Our framebuffer drawing against the reference libraries, pixman (fill and
blend of the whole 1280 x 800 picture) and plain FreeType (a desktop frame of
200 labels), each side a process of build/bench/gfx_side timed in turn by
bench/alternate.py. Each side is also run with no repetitions (set-up and
one warm-up draw only) in the same rounds, and that base is taken off its
own side round by round. Printed per case: the median CPU time of one draw
on each side and the median of the per-round ratios ours/reference (below 1
means faster).

usage: compare_ref.py [build-dir] [rounds]   (defaults: build, 5)
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import alternate  # noqa: E402

# Draws a side repeats: enough for a few tenths of a second on each.
CASES = (("fill", 2000), ("blend", 100), ("labels", 200))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    side = os.path.join(build, "bench", "gfx_side")
    if not os.access(side, os.X_OK):
        print(f"gfx comparison skipped: {side} is not built (it needs pixman-1 and freetype2)")
        return
    # Our UI text is drawn by the text module beside vantelc.
    env = dict(os.environ, VANTEL_MODULE_DIR=os.path.abspath(os.path.join(build, "toolchain")))

    def cmd(who, case, reps):
        return alternate.Command([side, who, case, str(reps)], env=env)

    print(f"CPU per draw, less set-up, {rounds} rounds in turn, medians; ours/reference per round")
    for case, reps in CASES:
        runs = alternate.alternate({"ours": cmd("ours", case, reps), "ref": cmd("ref", case, reps),
                                    "ours0": cmd("ours", case, 0), "ref0": cmd("ref", case, 0)}, rounds)
        ours, ref = alternate.net(runs["ours"], runs["ours0"]), alternate.net(runs["ref"], runs["ref0"])
        peer = "pixman" if case != "labels" else "FreeType"
        r = alternate.ratio(ours, ref)
        print(f"{case:7} ours {alternate.median(ours) / reps * 1e6:9.1f} us   {peer} "
              f"{alternate.median(ref) / reps * 1e6:9.1f} us   ours/{peer} {r if r is not None else float('nan'):.2f} "
              f"(wall {alternate.ratio(ours, ref, 'wall') or float('nan'):.2f})")


if __name__ == "__main__":
    main()
