#!/usr/bin/env python3
"""The desktop as a person meets it, in a real window under its own Xvfb:
the Editor's caret after Hangul and Latin text, a Settings window at its
smallest keeping its page inside, and an idle desktop costing almost no CPU.

Input goes through xdotool with presses held past the 33 ms frame tick;
pictures are taken with xwd and read back pixel by pixel.

Usage: desktop_view_gui_test.py VANTELC [CASE ...]
Writes its screenshots (PNG when `convert` is there) to $VANTEL_GUI_SHOTS when set.
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

VANTELC = sys.argv[1]
SW, SH = 1280, 800
HOLD = 0.1  # seconds a key or button is held: three frame ticks


class Desktop:
    """An Xvfb of its own and `vantelc --desktop` on it, with a private home."""

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="vantel_gui_")
        rfd, wfd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(wfd), "-screen", "0", f"{SW}x{SH}x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(wfd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(wfd)
        num = b""
        while not num.endswith(b"\n"):
            chunk = os.read(rfd, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            num += chunk
        os.close(rfd)
        self.env = dict(os.environ, DISPLAY=":" + num.decode().strip(), HOME=self.home, USER="tester")
        self.app = subprocess.Popen([VANTELC, "--desktop"], env=self.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
        self.win = None
        for _ in range(300):
            r = subprocess.run(["xdotool", "search", "--name", "VantelOS v7"], env=self.env,
                               capture_output=True, text=True)
            if r.returncode == 0 and r.stdout.split():
                self.win = r.stdout.split()[0]
                break
            time.sleep(0.05)
        if self.win is None:
            self.close()
            raise RuntimeError("the desktop window never appeared")
        self.xdo("windowfocus", "--sync", self.win)
        self.park_pointer()
        time.sleep(1.5)  # the two start-up windows finish their open animation

    def xdo(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True)

    def key(self, combo):
        self.xdo("keydown", combo)
        time.sleep(HOLD)
        self.xdo("keyup", combo)
        time.sleep(HOLD)

    def park_pointer(self):
        # Over the empty desktop, away from windows, icons and the dock.
        self.xdo("mousemove", "--sync", "30", "700")

    def drag(self, x0, y0, x1, y1, steps=12):
        self.xdo("mousemove", "--sync", str(x0), str(y0))
        time.sleep(HOLD)
        self.xdo("mousedown", "1")
        time.sleep(HOLD)
        for i in range(1, steps + 1):
            self.xdo("mousemove", "--sync", str(x0 + (x1 - x0) * i // steps), str(y0 + (y1 - y0) * i // steps))
            time.sleep(0.05)
        time.sleep(HOLD)
        self.xdo("mouseup", "1")
        time.sleep(HOLD)

    def shot(self, name):
        """The window's pixels as rows of 0xRRGGBB."""
        path = os.path.join(self.home, name + ".xwd")
        subprocess.run(["xwd", "-silent", "-id", self.win, "-out", path], env=self.env, check=True)
        pic = read_xwd(path)
        keep = os.environ.get("VANTEL_GUI_SHOTS")
        if keep:
            os.makedirs(keep, exist_ok=True)
            if shutil.which("convert"):
                subprocess.run(["convert", "xwd:" + path, os.path.join(keep, name + ".png")], check=False)
            else:
                shutil.copy(path, keep)
        return pic

    def cpu_seconds(self):
        with open(f"/proc/{self.app.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def close(self):
        for p in (self.app, self.xvfb):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(self.home, ignore_errors=True)


def read_xwd(path):
    data = open(path, "rb").read()
    h = struct.unpack(">25I", data[:100])
    header_size, width, height = h[0], h[4], h[5]
    byte_order, bpp, bpl, ncolors = h[7], h[11], h[12], h[19]
    if bpp != 32:
        raise RuntimeError(f"expected 32 bits per pixel, got {bpp}")
    off = header_size + 12 * ncolors
    fmt = ("<" if byte_order == 0 else ">") + f"{width}I"
    return [[p & 0xFFFFFF for p in struct.unpack_from(fmt, data, off + y * bpl)] for y in range(height)]


def star_pixels():
    """The wallpaper's twinkling stars, which change on their own."""
    return {((1301 + 7919 * i) % SW, (997 + 6271 * i) % (SH - 120) + 30) for i in range(60)}


# ---- cases ----------------------------------------------------------------

def case_caret(d):
    """"가나다abc" pasted into an empty Editor line: the caret follows the text's drawn width."""
    clip = subprocess.Popen(["xclip", "-selection", "clipboard", "-loops", "3"], stdin=subprocess.PIPE,
                            env=d.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    clip.stdin.write("가나다abc".encode())
    clip.stdin.close()
    time.sleep(0.3)
    d.key("alt+4")       # the Editor from the dock: 560 x 420 at (190, 120)
    time.sleep(0.8)      # open animation
    d.key("Return")      # line 1 becomes empty, the cursor moves to line 2
    d.key("Up")          # back on the empty line 1
    d.key("alt+v")       # paste
    clip.kill()
    X, Y, W = 190, 120, 560
    text_x, row, size = X + 48, Y + 35, 11
    accent = None
    for attempt in range(12):  # the caret blinks: look until it is lit
        pic = d.shot(f"caret_{attempt}")
        hl = pic[row + 6][X + W - 60]   # the cursor line's highlight, right of the text
        band = range(row, row + size + 3)
        cols = {}
        for y in band:
            for x in range(text_x, X + W - 41):
                if pic[y][x] != hl:
                    cols.setdefault(pic[y][x], set()).add(x)
        # The caret: a colour filling a 2-px column over the whole band.
        for colour, xs in cols.items():
            full = [x for x in sorted(xs) if all(pic[y][x] == colour for y in band)]
            if len(full) == 2 and full[1] == full[0] + 1:
                accent, caret_x = colour, full[0]
        if accent is not None:
            break
        time.sleep(0.25)
    assert accent is not None, "no caret seen on the edited line"
    ink = [x for y in band for x in range(text_x, X + W - 41) if pic[y][x] not in (hl, accent)]
    assert ink, "no text drawn on the edited line"
    right = max(ink) + 1
    assert right - text_x > 40, f"the pasted text is only {right - text_x} px wide"
    assert abs(caret_x - right) <= 2, f"caret at x {caret_x}, text ends at {right}"


def case_clipping(d):
    """A Settings window at its smallest changes no pixel outside itself."""
    d.key("Escape")  # the Terminal
    d.key("Escape")  # the Finder
    time.sleep(0.3)
    before = d.shot("clip_empty")
    d.key("alt+7")   # Settings from the dock: 560 x 420 at (280, 180)
    time.sleep(0.8)
    X, Y = 280, 180
    d.drag(X + 560 - 4, Y + 420 - 4, X + 10, Y + 10)  # the resize grip, as far up-left as it goes
    d.park_pointer()
    time.sleep(0.5)
    after = d.shot("clip_settings")
    W, H = 400, 300  # the smallest Settings window
    shadow = 12      # the focused window's drop shadow
    stars = star_pixels()
    assert after[Y + H - 1][X + 20] != before[Y + H - 1][X + 20], "no Settings window at its smallest size"
    outside = []
    for y in range(29, SH - 70):  # the menu bar and the dock show which app is open
        for x in range(SW):
            if X - shadow <= x < X + W + shadow and Y - shadow <= y < Y + H + shadow:
                continue
            if (x, y) not in stars and after[y][x] != before[y][x]:
                outside.append((x, y))
    assert not outside, f"{len(outside)} pixels changed outside the window, first {outside[:5]}"


def case_idle(d):
    """Ten seconds of a fresh desktop without input cost at most 0.1 s of CPU."""
    start = d.cpu_seconds()
    time.sleep(10)
    used = d.cpu_seconds() - start
    assert used <= 0.1, f"idle desktop used {used:.2f} s of CPU in 10 s"


CASES = {"caret": case_caret, "clipping": case_clipping, "idle": case_idle}


def main():
    names = sys.argv[2:] or list(CASES)
    failed = 0
    for name in names:
        d = Desktop()
        try:
            CASES[name](d)
            print(f"[  PASSED  ] {name}")
        except AssertionError as e:
            failed += 1
            print(f"[  FAILED  ] {name}: {e}")
        finally:
            d.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
