// The desktop as a person meets it, in a real window under its own Xvfb: the
// Editor's caret after Hangul and Latin text, a Settings window at its
// smallest keeping its page inside, and an idle desktop presenting only what
// changed.
//
// Set VANTEL_GUI_SHOTS to a folder to keep every picture taken (PPM).
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "desktop_driver.h"

// After the project's headers: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

namespace {

using desk::Picture;

constexpr int kScreenW = 1280, kScreenH = 800;

class DesktopView : public ::testing::Test {
protected:
    void SetUp() override {
        desk::Options o;
        o.env = {"USER=tester"};
        ASSERT_TRUE(d.start(o)) << d.log();
        ParkPointer();
        // The two start-up windows (Finder at (80, 50), Terminal at
        // (320, 120)) finish their open animation.
        ASSERT_TRUE(d.wait_still(80, 50, 840, 100)) << "the start-up windows never came to rest";
        d.settle(45);
    }
    void TearDown() override {
        // A failing case leaves its last picture behind to look at.
        if (HasFailure() && d.running()) Shot("failed");
        d.stop();
    }
    // Over the empty desktop, away from windows, icons and the dock.
    void ParkPointer() { ASSERT_TRUE(d.move(30, 700)); }
    // A keystroke, then three ticks more for the desktop to act.
    void Key(const std::string& combo) {
        ASSERT_TRUE(d.key(combo));
        d.settle(3);
    }
    // A picture of the desktop, kept when asked to (or when it shows a failure).
    Picture Shot(const std::string& name) {
        Picture p = d.picture();
        Keep(p, name);
        return p;
    }
    static void Keep(const Picture& p, const std::string& name) {
        const std::string name_of_case = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        if (const char* keep = std::getenv("VANTEL_GUI_SHOTS")) {
            std::filesystem::create_directories(keep);
            p.save_ppm(std::string(keep) + "/" + name_of_case + "_" + name + ".ppm");
        } else if (name == "failed") {
            p.save_ppm("/tmp/desktop_view_gui_" + name_of_case + ".ppm");
        }
    }
    desk::DesktopDriver d;
};

// "가나다abc" pasted into an empty Editor line: the caret follows the text's
// drawn width.
TEST_F(DesktopView, CaretFollowsTheDrawnWidthOfMixedText) {
    ASSERT_TRUE(d.set_clipboard("가나다abc")) << d.log();
    constexpr int X = 190, Y = 120, W = 560;  // the Editor from the dock
    Key("alt+4");
    ASSERT_TRUE(d.wait_still(X, Y, W, 30)) << "the Editor never came to rest";
    d.settle(24);
    Key("Return");  // line 1 becomes empty, the cursor moves to line 2
    Key("Up");      // back on the empty line 1
    Key("alt+v");   // paste

    constexpr int text_x = X + 48, row = Y + 35, size = 11;
    constexpr int band_top = row, band_end = row + size + 3, right_end = X + W - 41;
    uint32_t accent = 0;
    bool caret_seen = false;
    int caret_x = -1, right = -1;
    Picture pic;
    // The caret blinks and the paste arrives a few frames late: look until
    // the caret is lit over the pasted text.
    for (int attempt = 0; attempt < 40; ++attempt) {
        pic = Shot("caret_" + std::to_string(attempt));
        ASSERT_FALSE(pic.empty());
        const uint32_t hl = pic.at(X + W - 60, row + 6);  // the cursor line's highlight, right of the text
        std::map<uint32_t, std::set<int>> cols;
        for (int y = band_top; y < band_end; ++y)
            for (int x = text_x; x < right_end; ++x)
                if (pic.at(x, y) != hl) cols[pic.at(x, y)].insert(x);
        // The caret: a colour filling a 2-px column over the whole band.
        caret_seen = false;
        for (const auto& [colour, xs] : cols) {
            std::vector<int> full;
            for (int x : xs) {
                bool all = true;
                for (int y = band_top; y < band_end && all; ++y) all = pic.at(x, y) == colour;
                if (all) full.push_back(x);
            }
            if (full.size() == 2 && full[1] == full[0] + 1) {
                caret_seen = true;
                accent = colour;
                caret_x = full[0];
            }
        }
        right = -1;
        if (caret_seen)
            for (int y = band_top; y < band_end; ++y)
                for (int x = text_x; x < right_end; ++x)
                    if (pic.at(x, y) != hl && pic.at(x, y) != accent) right = std::max(right, x + 1);
        if (caret_seen && right - text_x > 40) break;
        d.settle(8);  // a quarter of the caret's 30-tick blink
    }
    ASSERT_TRUE(caret_seen) << "no caret seen on the edited line";
    ASSERT_GE(right, 0) << "no text drawn on the edited line";
    EXPECT_GT(right - text_x, 40) << "the pasted text is only " << right - text_x << " px wide";
    EXPECT_LE(std::abs(caret_x - right), 2) << "caret at x " << caret_x << ", text ends at " << right;
}

// The wallpaper's twinkling stars, which change on their own.
std::set<std::pair<int, int>> star_pixels() {
    std::set<std::pair<int, int>> s;
    for (int i = 0; i < 60; ++i) s.emplace((1301 + 7919 * i) % kScreenW, (997 + 6271 * i) % (kScreenH - 120) + 30);
    return s;
}

// Pixels of `b` that differ from `a` between the menu bar and the dock (which
// show which app is open), leaving out the stars and the box `skip`.
std::vector<std::pair<int, int>> changed_outside(const Picture& a, const Picture& b, int sx, int sy, int sw, int sh) {
    static const std::set<std::pair<int, int>> stars = star_pixels();
    std::vector<std::pair<int, int>> out;
    for (int y = 29; y < kScreenH - 70; ++y)
        for (int x = 0; x < kScreenW; ++x) {
            if (x >= sx && x < sx + sw && y >= sy && y < sy + sh) continue;
            if (!stars.count({x, y}) && a.at(x, y) != b.at(x, y)) out.emplace_back(x, y);
        }
    return out;
}

// Polls until two pictures four ticks apart agree but for the stars: every
// window animation over. The still picture, or an empty one.
Picture still_picture(desk::DesktopDriver& d) {
    Picture prev = d.picture(), still;
    const bool ok = desk::wait_until([&] {
        d.settle(4);
        Picture now = d.picture();
        const bool same = !now.empty() && !prev.empty() && changed_outside(prev, now, 0, 0, 0, 0).empty();
        prev = std::move(now);
        return same;
    });
    if (ok) still = prev;
    return still;
}

// A Settings window at its smallest changes no pixel outside itself.
TEST_F(DesktopView, SettingsAtItsSmallestChangesNothingOutside) {
    // Each Escape closes the window in front; the next one reaches the window
    // behind once the first has gone.
    Key("Escape");  // the Terminal
    ASSERT_FALSE(still_picture(d).empty()) << "the Terminal never finished closing";
    Key("Escape");  // the Finder
    const Picture before = still_picture(d);
    ASSERT_FALSE(before.empty()) << "the emptied desktop never came to rest";
    Keep(before, "clip_empty");
    constexpr int X = 280, Y = 180;  // Settings from the dock: 560 x 420
    Key("alt+7");
    ASSERT_TRUE(d.wait_still(X, Y, 560, 30)) << "Settings never came to rest";
    d.settle(24);
    // The resize grip, as far up-left as it goes.
    ASSERT_TRUE(d.drag(X + 560 - 4, Y + 420 - 4, X + 10, Y + 10, 12));
    ParkPointer();
    d.settle(15);
    const Picture after = still_picture(d);
    ASSERT_FALSE(after.empty()) << "the desktop never came to rest after the resize";
    Keep(after, "clip_settings");
    constexpr int W = 400, H = 300;  // the smallest Settings window
    constexpr int shadow = 12;       // the focused window's drop shadow
    ASSERT_NE(after.at(X + 20, Y + H - 1), before.at(X + 20, Y + H - 1)) << "no Settings window at its smallest size";
    const auto outside = changed_outside(before, after, X - shadow, Y - shadow, W + 2 * shadow, H + 2 * shadow);
    std::ostringstream first;
    for (size_t i = 0; i < outside.size() && i < 5; ++i)
        first << " (" << outside[i].first << ", " << outside[i].second << ")";
    EXPECT_TRUE(outside.empty()) << outside.size() << " pixels changed outside the window, first" << first.str();
}

// Three hundred ticks (ten seconds at full pace) of a fresh desktop without
// input: what it hands the X server is what changed on screen, every 30
// ticks for the caret's blink (that frame also moves the twinkling stars,
// and the clock's tiles if a minute turns), never whole frames. Counted in
// the desktop's own ticks from the server's damage reports on the root
// window, so the figure does not depend on how busy the machine is; the
// desktop's CPU time over the same stretch is printed beside it
// (bench/shell/idle_cpu.sh measures that share).
struct Presented {
    int reports = -1;  // -1: the server has no damage extension
    long long area = 0, largest = 0;
    int in_terminal = 0;  // reports inside the Terminal's content, where only its caret blinks
};

Presented watch_damage(const desk::DesktopDriver& d, int ticks) {
    Presented p;
    ::Display* x = XOpenDisplay(d.display().c_str());
    if (x == nullptr) return p;
    int event_base = 0, error_base = 0;
    if (!XDamageQueryExtension(x, &event_base, &error_base)) {
        XCloseDisplay(x);
        return p;
    }
    const Damage damage = XDamageCreate(x, DefaultRootWindow(x), XDamageReportRawRectangles);
    XSync(x, False);
    // A new damage object first reports the whole window: not a change.
    while (XPending(x) > 0) {
        XEvent e;
        XNextEvent(x, &e);
    }
    p.reports = 0;
    const uint64_t until = d.ticks() + static_cast<uint64_t>(ticks);
    // The bound is for a desktop that stopped ticking only.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (d.ticks() < until && std::chrono::steady_clock::now() < end) {
        while (XPending(x) > 0) {
            XEvent e;
            XNextEvent(x, &e);
            if (e.type != event_base + XDamageNotify) continue;
            const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
            const long long a = static_cast<long long>(d.area.width) * d.area.height;
            ++p.reports;
            // The start-up Terminal's content: (320, 149) to (920, 500).
            if (d.area.x < 920 && d.area.x + d.area.width > 320 && d.area.y < 500 && d.area.y + d.area.height > 149)
                ++p.in_terminal;
            p.area += a;
            p.largest = std::max(p.largest, a);
        }
        pollfd f{ConnectionNumber(x), POLLIN, 0};
        poll(&f, 1, 50);
    }
    XDamageDestroy(x, damage);
    XCloseDisplay(x);
    return p;
}

// The desktop's CPU time so far (user and system), in seconds; -1 on error.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) return -1;
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    long utime = -1, stime = -1;
    // After the name: state is field 3, utime field 14, stime field 15.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stol(f);
        if (i == 15) stime = std::stol(f);
    }
    if (utime < 0 || stime < 0) return -1;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST_F(DesktopView, IdleDesktopPresentsOnlyWhatChanged) {
    const double start = cpu_seconds(d.pid());
    const auto began = std::chrono::steady_clock::now();
    const Presented p = watch_damage(d, 300);
    const double used = cpu_seconds(d.pid()) - start;
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf(
        "idle desktop: %d damage reports (%d of the caret), %lld pixels in all, largest %lld; %.2f s of CPU in "
        "%.1f s\n",
        p.reports, p.in_terminal, p.area, p.largest, used, took);
    ASSERT_NE(p.reports, -1) << "the X server has no damage extension";
    // The desktop presents: the Terminal's caret blinks every 30 ticks.
    EXPECT_GE(p.in_terminal, 2) << "the blinking caret was never presented";
    constexpr long long kScreen = static_cast<long long>(kScreenW) * kScreenH;
    // A blink every 30 ticks, each some 32x32 tiles (about 15 here); a frame drawn
    // every tick would report thousands of tiles, a whole-frame present the
    // whole screen.
    EXPECT_LE(p.reports, 600);
    EXPECT_LE(p.largest, kScreen / 50);
    EXPECT_LE(p.area, kScreen / 2);
}

}  // namespace
