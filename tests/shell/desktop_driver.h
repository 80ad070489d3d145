// Drives `vantelc --desktop` the way a person meets it: a private Xvfb on a
// free display, the desktop started on it, xdotool for the pointer and the
// keys, and xwd pictures read back pixel by pixel.
//
//   desk::DesktopDriver d;
//   ASSERT_TRUE(d.start()) << d.log();    // Xvfb 1280x800, then the desktop
//   d.click(40, 14);                      // press held four ticks
//   d.key("alt+7");                       // one keystroke
//   d.type("hello");
//   desk::Picture p = d.picture();        // the desktop window, 0xRRGGBB
//   EXPECT_EQ(p.at(10, 10), 0x1E1E2Eu);
//   // d.stop() or the destructor ends the desktop, then the server.
//
// Every call waits for its xdotool to finish; none waits for the desktop to
// draw the result: use wait_for() (polls pictures), wait_until() (any other
// condition) or settle() (a few ticks).
// Coordinates are the desktop window's, which sits at the screen's origin.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace desk {

// A picture of the desktop window; pixels 0xRRGGBB, row-major.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> px;

    bool empty() const { return px.empty(); }
    // 0xFF000000 (no colour of the picture) outside it.
    uint32_t at(int x, int y) const;
    // Pixels in the box x..x+w-1, y..y+h-1 that equal rgb.
    int count(int x, int y, int w, int h, uint32_t rgb) const;
    // Pixels in the box that differ between this picture and `other`.
    int differ(const Picture& other, int x, int y, int w, int h) const;
    // Writes a binary PPM (to look at with an image viewer); false on error.
    bool save_ppm(const std::string& path) const;
};

// Polls `ready` every 20 ms until it holds (true) or `limit_ms` passes; for
// what a picture does not show (files, processes).
bool wait_until(const std::function<bool()>& ready, int limit_ms = 30000);

// Reads an xwd file (ZPixmap, 24 or 32 bits per pixel); empty on error.
Picture read_xwd(const std::string& path);

struct Options {
    int width = 1280, height = 800;  // the screen; the desktop window is 1280 x 800
    // HOME of the desktop; empty: a fresh folder under /tmp with the tool
    // folder VantelOS/vantelc (mode 0755: the desktop runs no tool from a
    // folder others may write), removed by stop().
    std::string home;
    // Environment changes for the desktop: "NAME=value" sets, a bare "NAME"
    // removes (DISPLAY and HOME are set first, so "HOME" runs it without one).
    std::vector<std::string> env;
    // The program; empty: the vantelc of this build.
    std::string program;
};

// A clock for the desktop that the test holds still or steps: pass
// "VANTEL_TEST_CLOCK=" + path() in Options::env, so that what the desktop
// counts as soon after (a double click, a second close) does not depend on
// how busy the machine is. The file is shared by mapping it; set() before
// the start, as a clock of zero is the desktop's own.
class HeldClock {
public:
    HeldClock();
    ~HeldClock();
    HeldClock(const HeldClock&) = delete;
    HeldClock& operator=(const HeldClock&) = delete;
    bool ok() const { return now_ != nullptr; }
    const std::string& path() const { return path_; }
    void set(uint64_t ns);
    void step(uint64_t ns);

private:
    std::string path_;
    void* now_ = nullptr;  // a std::atomic<uint64_t> in the mapped page
};

class DesktopDriver {
public:
    DesktopDriver() = default;
    ~DesktopDriver() { stop(); }
    DesktopDriver(const DesktopDriver&) = delete;
    DesktopDriver& operator=(const DesktopDriver&) = delete;

    // Starts the server and the desktop and waits until its window shows the
    // first frame. False (see log()) when anything failed; stop() is safe then.
    bool start(const Options& o = {});
    // Ends the desktop and the server (SIGTERM, then SIGKILL) and removes a
    // home folder that start() made. Safe to call twice.
    void stop();
    // True while the desktop process lives.
    bool running();
    // Waits until the desktop has ended by itself (up to limit_ms) and says
    // how: its exit status, 128 + the signal that ended it, or -1 while it
    // still runs.
    int wait_end(int limit_ms = 30000);

    // Left click at (x, y) with the button held for the desktop ticks that
    // `hold_ms` spans at 33 ms a tick (default: four), however long they take.
    bool click(int x, int y, int hold_ms = 120);
    // `count` left clicks with no hold at all, each press and release sent
    // back to back, as a quick tap does.
    bool quick_click(int x, int y, int count = 1);
    bool right_click(int x, int y, int hold_ms = 120);
    // Press at (x0, y0), move to (x1, y1) in `steps` steps, release.
    bool drag(int x0, int y0, int x1, int y1, int steps = 8);
    bool move(int x, int y);
    // One keystroke, a key or combination in xdotool names, e.g. "Return",
    // "alt+7", "ctrl+c": pressed and released at once, as a person taps it
    // (never held long enough for the server to repeat it), then two ticks
    // let pass so the desktop has taken it.
    bool key(const std::string& combo);
    // Types text key by key, a few keys to a tick.
    bool type(const std::string& text);
    // Puts `text` on the CLIPBOARD selection, served by an xclip this driver
    // owns until the next call or stop(), for the desktop's paste.
    bool set_clipboard(const std::string& text);
    // Runs `xdotool ARGS` on this server; ARGS are passed as words.
    bool xdotool(const std::vector<std::string>& args);

    // Lets `ticks` frames of the desktop pass: waits until the desktop has
    // counted that many more ticks, however long that takes.
    void settle(int ticks = 4) const;
    // The desktop's ticks so far (0 before its first, or when it does not count).
    uint64_t ticks() const;
    // The desktop window as it is now; empty on error.
    Picture picture() const;
    // Polls pictures until `ok` holds for one (true) or the desktop's ticks
    // that `limit_ms` spans at 33 ms a tick have passed, however long they take.
    bool wait_for(const std::function<bool(const Picture&)>& ok, int limit_ms = 30000, Picture* last = nullptr) const;

    // The desktop's process id (-1 when it is not running): to look at its
    // children or its CPU time in /proc.
    pid_t pid() const { return desk_; }
    // The X server's process id (-1 when none): to take the display away.
    pid_t server_pid() const { return xvfb_; }
    // Polls until the box x..x+w-1, y..y+h-1 stays the same over three
    // pictures four ticks apart (true), e.g. once a window's open animation
    // is over, or the ticks `limit_ms` spans have passed (as wait_for counts
    // them). Keep blinking carets and the wallpaper's stars out of the box.
    bool wait_still(int x, int y, int w, int h, int limit_ms = 30000) const;

    const std::string& display() const { return display_; }
    const std::string& home() const { return home_; }
    // The desktop's standard output and error so far, and the driver's notes.
    std::string log() const;

private:
    bool start_server(int width, int height);
    bool start_desktop(const Options& o);
    bool run_tool(const std::vector<std::string>& argv) const;
    // Moves the pointer and waits until the desktop has seen it there.
    bool point_at(int x, int y);
    // A press of `button` at (x, y), held as click() says.
    bool press(int x, int y, const char* button, int hold_ms);

    pid_t xvfb_ = -1, desk_ = -1, clip_ = -1;
    void* ticks_ = nullptr;  // the desktop's tick counter, mapped
    std::string display_, home_, work_;
    bool own_home_ = false;
    std::string notes_;
};

}  // namespace desk
