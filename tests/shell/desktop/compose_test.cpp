// Frames that compose only what changed show exactly what composing the
// whole screen shows. Two desktops take the same input tick by tick, one
// composing the dirty tiles only, the other (the reference) the whole screen
// in every drawn frame, and their pictures are compared after every tick.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "gfx/damage.h"
#include "shell/comp_draw.h"
#include "shell/ui_layout.h"

namespace {

// One desktop: its state, its picture and the controls' easing.
struct World {
    std::unique_ptr<CompState> s = std::make_unique<CompState>();
    std::vector<uint32_t> fb = std::vector<uint32_t>(static_cast<size_t>(1280) * 800, 0);
    float hover[UI_ANIM_SLOTS] = {}, state[UI_ANIM_SLOTS] = {};
    int32_t easing = 0;
};

int64_t g_now;
int64_t fake_clock() { return g_now; }

class ComposeTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        std::memset(anim_hover, 0, sizeof anim_hover);
        std::memset(anim_state, 0, sizeof anim_state);
        ui_easing = 0;
        desktop_icons_reset();
        comp_set_enabled(1);
        g_now = 1'000'000'000;
        comp_set_tick_clock(fake_clock);
        for (World* w : {&parts_, &whole_}) std::memcpy(w->s.get(), s, sizeof *s);
        whole_.s->damage.compose_whole = 1;
    }
    void TearDown() override {
        comp_set_tick_clock(nullptr);
        DesktopTest::TearDown();
    }

    static void Enter(World& w) {
        std::memcpy(&g_comp, w.s.get(), sizeof g_comp);
        std::memcpy(fb_rgb, w.fb.data(), w.fb.size() * sizeof(uint32_t));
        std::memcpy(anim_hover, w.hover, sizeof anim_hover);
        std::memcpy(anim_state, w.state, sizeof anim_state);
        ui_easing = w.easing;
    }
    static void Leave(World& w) {
        std::memcpy(w.s.get(), &g_comp, sizeof g_comp);
        std::memcpy(w.fb.data(), fb_rgb, w.fb.size() * sizeof(uint32_t));
        std::memcpy(w.hover, anim_hover, sizeof anim_hover);
        std::memcpy(w.state, anim_state, sizeof anim_state);
        w.easing = ui_easing;
    }

    // One tick of both desktops after the same input; then their pictures
    // must agree. The menu bar's clock reads the real time when a frame is
    // drawn, and an idle desktop draws a frame only now and then: where the
    // minute turned between the two desktops' frames of one tick, each
    // shows another minute until the next frame both draw, and only that
    // frame is compared again.
    void Tick(
        const std::string& what, const std::function<void()>& input = [] {}) {
        const int64_t minute = std::time(nullptr) / 60;
        const uint64_t drawn_before = whole_.s->tiles_rendered;
        g_now += 33'000'000;
        DamageRect named[DamageTracker::MAX_RECTS];
        (void)damage_take_declared(named);
        for (World* w : {&whole_, &parts_}) {
            Enter(*w);
            input();
            vantel_compositor_tick();
            Leave(*w);
            const int n = damage_take_declared(named);
            if (w == &parts_ && n > 0) {
                long long a = 0;
                for (int i = 0; i < n; ++i) a += static_cast<long long>(named[i].w) * named[i].h;
                parts_area_.push_back(a);
            }
        }
        if (std::time(nullptr) / 60 != minute) {
            clock_turned_ = true;
            return;
        }
        if (clock_turned_ && whole_.s->tiles_rendered == drawn_before) return;
        clock_turned_ = false;
        int differ = 0, fx = -1, fy = -1;
        for (int i = 0; i < kW * kH; ++i)
            if ((parts_.fb[i] & 0xFFFFFF) != (whole_.fb[i] & 0xFFFFFF) && differ++ == 0) fx = i % kW, fy = i / kW;
        ++ticks_;
        if (differ > 0 && failures_++ < 3)
            ADD_FAILURE() << what << ", frame " << whole_.s->frame << ": " << differ << " pixels differ, first at ("
                          << fx << ", " << fy << "): " << std::hex << (parts_.fb[fy * kW + fx] & 0xFFFFFF)
                          << " against " << (whole_.fb[fy * kW + fx] & 0xFFFFFF);
    }
    void Idle(const std::string& what, int ticks) {
        for (int i = 0; i < ticks; ++i) Tick(what);
    }
    void Point(const std::string& what, int x, int y) {
        Tick(what, [=] { mouse_x = x, mouse_y = y; });
    }
    // A press held over two ticks, then released.
    void Click(const std::string& what, int x, int y) {
        Tick(what, [=] { mouse_x = x, mouse_y = y, mouse_click = 1; });
        Tick(what, [] { mouse_click = 0; });
    }
    void Key(const std::string& what, int32_t code) {
        Tick(what, [=] { key_queue_push(code); });
    }
    // Every drawn frame of the part-composing desktop was checked, and half
    // of those that composed parts composed at most `px` pixels.
    void ExpectSmallParts(long long px) {
        EXPECT_EQ(failures_, 0);
        ASSERT_GT(parts_area_.size(), 10u) << "no frame composed its dirty parts alone";
        std::sort(parts_area_.begin(), parts_area_.end());
        EXPECT_LE(parts_area_[parts_area_.size() / 2], px) << "the median frame";
    }

    World parts_, whole_;
    int ticks_ = 0, failures_ = 0;
    bool clock_turned_ = false;          // since the last frame both drew
    std::vector<long long> parts_area_;  // pixels named by each frame that composed parts
};

TEST_F(ComposeTest, NetworkLampAndWalletCounterRedrawOnlyThemselves) {
    Point("start", 30, 700);
    Idle("start-up windows open", 60);
    Key("Settings from the dock", SC_DOCK_0 + 6);  // 560 x 420 at (280, 180)
    Idle("Settings opens", 40);
    Click("Network page", 360, 330);
    Point("pointer parked", 30, 700);
    Idle("lamp pulsing", 70);
    Key("Wallet from the dock", SC_DOCK_0 + 5);  // at (250, 160)
    Idle("Wallet opens", 40);
    Idle("balance counting", 70);
    // A frame holds the lamp or the balance, the blinking carets now and
    // then, and the odd star.
    ExpectSmallParts(1280 * 800 / 12);
}

TEST_F(ComposeTest, PointerOverWindowsDockMenuBarAndIcons) {
    Key("Wallet", SC_DOCK_0 + 5);
    Key("Messenger", SC_DOCK_0 + 4);
    Key("Browser", SC_DOCK_0 + 2);
    Point("start", 30, 700);
    Idle("windows open", 60);
    const int path[][2] = {{200, 300},  {260, 320},  {330, 200},  {420, 240},  {500, 300}, {560, 420}, {640, 600},
                           {600, 700},  {560, 760},  {600, 770},  {660, 772},  {720, 770}, {760, 740}, {900, 400},
                           {1100, 120}, {1240, 100}, {1230, 200}, {1240, 300}, {700, 14},  {300, 10},  {80, 12},
                           {40, 300},   {300, 150},  {302, 151},  {600, 450},  {30, 700}};
    for (const auto& p : path) {
        Point("pointer moving", p[0], p[1]);
        Point("pointer resting", p[0], p[1]);
    }
    Idle("hover easing out", 50);
    ExpectSmallParts(1280 * 800 / 3);
}

TEST_F(ComposeTest, WindowsMovingThenResting) {
    Point("start", 30, 700);
    Idle("start-up windows open", 60);
    Key("About from the dock", SC_DOCK_0 + 7);  // counts every frame
    Idle("About opens", 40);
    // The Terminal's title bar, dragged down and right, then left alone.
    Tick("press on the title bar", [] { mouse_x = 560, mouse_y = 130, mouse_click = 1; });
    for (int i = 1; i <= 8; ++i) Tick("dragging", [=] { mouse_x = 560 + 15 * i, mouse_y = 130 + 10 * i; });
    Tick("release", [] { mouse_click = 0; });
    Idle("window resting", 40);
    Point("pointer over the moved window", 700, 400);
    Idle("at rest", 40);
    ExpectSmallParts(1280 * 800 / 2);
}

TEST_F(ComposeTest, ARefusalsBannerComesAndGoes) {
    Point("start", 30, 700);
    Idle("start-up windows open", 60);
    for (int i = 0; i < 14; ++i) Key("a new Terminal", SC_NEW_TERMINAL);
    Idle("sixteen windows open", 40);
    testing::internal::CaptureStderr();
    Key("a seventeenth, refused", SC_NEW_TERMINAL);
    testing::internal::GetCapturedStderr();
    Idle("banner shown", 20);
    ASSERT_NE(comp_banner_serial(parts_.s.get()), 0);
    Idle("banner going", COMP_BANNER_FRAMES);
    EXPECT_EQ(parts_.s->damage.banner_shown, 0);
    for (int y = 300; y <= 560; y += 20) Point("pointer over the windows", 700, y);
    Idle("at rest", 40);
    ExpectSmallParts(1280 * 800 / 2);
}

TEST_F(ComposeTest, MenusOpeningAndHovered) {
    Point("start", 30, 700);
    Idle("start-up windows open", 60);
    Click("system menu", 40, 14);
    Idle("menu open", 5);
    for (int y = 40; y <= 220; y += 12) Point("over the menu rows", 70, y);
    Idle("hover easing out", 40);
    Key("close the menu", KEY_ESCAPE);
    Idle("menu closed", 10);
    Tick("right press on the desktop", [] { mouse_press_latch(3, 700, 600); });
    Idle("context menu open", 40);  // a caret blink or two while it is open
    for (int y = 600; y <= 760; y += 12) Point("over the context menu", 750, y);
    Idle("hover easing out", 40);
    Key("close the context menu", KEY_ESCAPE);
    Idle("at rest", 40);
    ExpectSmallParts(1280 * 800 / 3);
}

}  // namespace
