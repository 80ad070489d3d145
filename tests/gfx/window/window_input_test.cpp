// Input of a live window, injected with XTest: what reaches key_pressed, the
// key queue and the pointer globals, and how the loop ends.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "gfx/framebuffer.h"
#include "gfx/host_window.h"
#include "gfx/input_state.h"
#include "tests/gfx/window/x_test_util.h"

namespace {

// Zero would not do: a release stores 0, so an untouched key_pressed could not be told from a
// cleared one.
constexpr int32_t SENTINEL = 99;  // a key_pressed value no key below produces

// Takes until the queue is empty and returns the codes oldest first. Tests call it beforehand to
// throw away leftovers and afterwards to collect what was typed.
std::vector<int32_t> drain_queue() {
    std::vector<int32_t> out;
    int32_t c;
    while (key_queue_take(&c)) out.push_back(c);
    return out;
}

// A window of its own thread (as FB_WINDOW opens one), the pointer over it
// and the keyboard focus on it.
class LiveWindow : public ::testing::Test {
protected:
    void SetUp() override {
        dpy_ = xt::open_test_display();
        XT_REQUIRE_DISPLAY(dpy_);
        input_state_reset();
        // Read before the thread starts. Read later, the count might already include the new
        // window, and the wait for it to rise would run out.
        const uint64_t before = host_window_open_count();
        // vantel_open_window returns only when the window's loop ends, so it needs a thread of its
        // own; its result is there once that thread is joined.
        thread_ = std::thread([this] { result_ = vantel_open_window(320, 200, "VantelOS"); });
        ASSERT_TRUE(xt::wait_until(
            [&] { return host_window_open_count() > before && xt::viewable(dpy_, host_window_last_xid()); }));
        // Taken after the wait, because until the count rises the last id may still be that of an
        // earlier window.
        win_ = host_window_last_xid();
        // Injected keys go to whichever window has the focus, so without this they would miss the
        // one under test.
        xt::focus(dpy_, win_);
        xt::move(dpy_, 1000, 900);  // from outside, so the move in is always seen
        // Waiting here means the move is already handled when a test body starts, and cannot be
        // mistaken for the first input the test injects.
        move_and_wait(160, 100);
    }

    void TearDown() override {
        // False when the test has joined the thread itself, as those that end the loop do, or when
        // SetUp stopped before starting it.
        if (thread_.joinable()) {
            // SetUp may have given up before it stored win_, while the thread goes on to open its
            // window. Waiting for an id gives the close request something to be sent to.
            xt::wait_until([&] { return host_window_last_xid() != 0; });
            xt::send_close(dpy_, win_ != 0 ? win_ : host_window_last_xid());
            thread_.join();
        }
        if (dpy_) XCloseDisplay(dpy_);
    }

    // Runs an injection and waits until the window has handled `events` inputs.
    template <typename F>
    void inject(int events, F&& f) {
        // Read before the injection, so that an input handled at once is still counted. The wait
        // accepts more inputs than asked for, since others may arrive in between.
        const uint64_t before = host_window_input_count();
        f();
        // A fatal failure in a helper leaves only the helper: the test is marked as failed but
        // goes on with its next line.
        ASSERT_TRUE(xt::wait_until([&] { return host_window_input_count() >= before + static_cast<uint64_t>(events); }))
            << "the window did not see the input";
    }
    void key_and_wait(KeySym k, bool down) {
        inject(1, [&] { xt::key(dpy_, k, down); });
    }
    void move_and_wait(int x, int y) {
        inject(1, [&] { xt::move(dpy_, x, y); });
    }
    void button_and_wait(unsigned b, bool down) {
        inject(1, [&] { xt::button(dpy_, b, down); });
    }

    Display* dpy_ = nullptr;
    ::Window win_ = 0;
    std::thread thread_;
    // Written by the window's thread and read by the test after the join. The tests expect 1 when
    // Escape or a close request ended the loop.
    std::atomic<int> result_{0};
};

// One chord and its expected outcome. The queue is compared as a whole, so an extra code fails as
// much as a missing one.
struct KeyCase {
    const char* name;
    std::vector<KeySym> chord;  // pressed in order, released in reverse
    int32_t pressed;            // key_pressed after the last press (SENTINEL: unchanged)
    std::vector<int32_t> queued;
};

// key_pressed holds the key and the queue holds what it typed: the A key gives 65 with or without
// Shift, while the queue gets 97 or 65. Tab and comma are queued but leave key_pressed alone;
// Delete and the function keys do the opposite. Escape has no row, because here it would end the
// loop.
const KeyCase KEY_CASES[] = {
    {"letter", {XK_a}, 65, {97}},
    {"shifted_letter", {XK_Shift_L, XK_a}, 65, {65}},
    {"digit", {XK_7}, 55, {55}},
    {"shifted_digit_types_its_symbol", {XK_Shift_L, XK_7}, 55, {'&'}},
    {"F1", {XK_F1}, 112, {}},
    {"F15", {XK_F15}, 126, {}},
    {"shift_alone", {XK_Shift_L}, SENTINEL, {}},
    {"control_alone", {XK_Control_L}, SENTINEL, {}},
    {"F16_alone", {XK_F16}, SENTINEL, {}},
    {"return", {XK_Return}, 13, {13}},
    {"backspace", {XK_BackSpace}, 8, {8}},
    {"tab", {XK_Tab}, SENTINEL, {9}},
    {"punctuation", {XK_comma}, SENTINEL, {','}},
    {"delete", {XK_Delete}, 46, {}},
    // Codes the desktop reads for its shortcuts.
    {"ctrl_c", {XK_Control_L, XK_c}, 67, {3}},
    {"ctrl_w", {XK_Control_L, XK_w}, 87, {23}},
    {"up", {XK_Up}, 38, {0xF700}},
    {"left", {XK_Left}, 37, {0xF702}},
    {"alt_t", {XK_Alt_L, XK_t}, SENTINEL, {0xF102}},
    {"alt_3", {XK_Alt_L, XK_3}, SENTINEL, {0xF112}},
    {"alt_space", {XK_Alt_L, XK_space}, SENTINEL, {0xF105}},
    {"super_w", {XK_Super_L, XK_w}, SENTINEL, {0xF100}},
    {"alt_other_letter", {XK_Alt_L, XK_q}, SENTINEL, {}},
};

class KeyRow : public LiveWindow, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyRow, SetsPressedAndQueue) {
    const KeyCase& c = GetParam();
    drain_queue();
    key_pressed = SENTINEL;
    // Each press is handled before the next is sent, so a modifier is already down when the key it
    // changes arrives.
    for (KeySym k : c.chord) key_and_wait(k, true);
    // Must be read before the releases, which set it to 0.
    EXPECT_EQ(key_pressed.load(), c.pressed);
    for (auto it = c.chord.rbegin(); it != c.chord.rend(); ++it) key_and_wait(*it, false);
    EXPECT_EQ(key_pressed.load(), 0) << "any release clears it";
    // Collected after the releases, so a release that queued something would show up too.
    EXPECT_EQ(drain_queue(), c.queued);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyRow, ::testing::ValuesIn(KEY_CASES),
                         [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

TEST_F(LiveWindow, ReleaseWhileAnotherKeyIsHeldClearsPressed) {
    key_and_wait(XK_a, true);
    key_and_wait(XK_b, true);
    EXPECT_EQ(key_pressed.load(), 66);
    key_and_wait(XK_a, false);
    // B is still down. A release clears key_pressed without looking at which key it belongs to.
    EXPECT_EQ(key_pressed.load(), 0);
    // The X server keeps track of held keys, so a key left down here would still be down for later
    // tests.
    key_and_wait(XK_b, false);
}

TEST_F(LiveWindow, FullQueueKeepsFirst31InOrder) {
    drain_queue();
    const KeySym keys[] = {XK_a, XK_b, XK_c, XK_d, XK_e, XK_f, XK_g,     XK_h,      XK_i,     XK_j,
                           XK_k, XK_l, XK_m, XK_n, XK_o, XK_p, XK_q,     XK_r,      XK_s,     XK_t,
                           XK_u, XK_v, XK_w, XK_x, XK_y, XK_z, XK_0,     XK_1,      XK_2,     XK_3,
                           XK_4, XK_5, XK_6, XK_7, XK_8, XK_9, XK_comma, XK_period, XK_slash, XK_minus};
    static_assert(sizeof keys / sizeof keys[0] == 40);
    // Nobody takes from the queue meanwhile, so it fills up and the last nine of the 40 keys are
    // lost.
    for (KeySym k : keys) {
        key_and_wait(k, true);
        key_and_wait(k, false);
    }
    // The 26 letters and the first five digits make up the 31 codes that fit.
    const std::string typed = "abcdefghijklmnopqrstuvwxyz01234";
    std::vector<int32_t> expected(typed.begin(), typed.end());
    EXPECT_EQ(drain_queue(), expected);
}

TEST_F(LiveWindow, PointerFollowsLeftButtonAndStaysWithLastInsidePosition) {
    move_and_wait(100, 50);
    EXPECT_EQ(mouse_x.load(), 100);
    EXPECT_EQ(mouse_y.load(), 50);
    button_and_wait(1, true);
    EXPECT_EQ(mouse_click.load(), 1);
    button_and_wait(1, false);
    EXPECT_EQ(mouse_click.load(), 0);

    move_and_wait(30, 40);
    button_and_wait(1, true);
    move_and_wait(700, 500);  // dragged outside: still reported, thanks to the press's grab
    button_and_wait(1, false);
    // (700, 500) lies outside the 320x200 window, so the position stays at the last one inside.
    // The release out there must still arrive, or the button would seem held for good.
    EXPECT_EQ(mouse_x.load(), 30);
    EXPECT_EQ(mouse_y.load(), 40);
    EXPECT_EQ(mouse_click.load(), 0);
}

TEST_F(LiveWindow, PressesAreLatchedEvenWhenReleasedAtOnce) {
    (void)mouse_press_take(1);
    (void)mouse_press_take(3);
    // The latches were emptied just above, so presses from before do not count; this fixes the
    // position the three clicks must report.
    move_and_wait(120, 60);
    for (int i = 0; i < 3; ++i) {
        button_and_wait(1, true);
        button_and_wait(1, false);
    }
    button_and_wait(3, true);
    button_and_wait(3, false);
    const PointerPresses left = mouse_press_take(1);
    // The left button is up again by now, so mouse_click would show 0; the latch still holds all
    // three presses.
    EXPECT_EQ(left.count, 3);
    EXPECT_EQ(left.x, 120);
    EXPECT_EQ(left.y, 60);
    EXPECT_EQ(mouse_press_take(3).count, 1);
}

TEST_F(LiveWindow, RightButtonWhileHeldAndWheelNotches) {
    button_and_wait(3, true);
    EXPECT_EQ(mouse_right_click.load(), 1);
    button_and_wait(3, false);
    EXPECT_EQ(mouse_right_click.load(), 0);
    EXPECT_EQ(mouse_click.load(), 0) << "the right button is not the left one";

    // The notches add up until they are taken, so the sum has to start from a known value.
    mouse_scroll_dy = 0;
    for (int i = 0; i < 3; ++i) {
        // X reports the wheel as buttons, 4 for up and 5 for down. Only the press counts: three
        // notches give 3, although six inputs are handled.
        button_and_wait(4, true);
        button_and_wait(4, false);
    }
    EXPECT_EQ(mouse_scroll_dy.load(), 3);
    button_and_wait(5, true);
    button_and_wait(5, false);
    // Three up and one down leave 3 - 1 = 2. Taking the sum also sets it back to 0.
    EXPECT_EQ(mouse_scroll_take(), 2);
    EXPECT_EQ(mouse_scroll_dy.load(), 0);
}

TEST_F(LiveWindow, EscapeEndsLoopAndDestroysWindow) {
    key_and_wait(XK_Escape, true);
    // Joined here because the return of the loop is what is being tested; TearDown then finds
    // nothing left to join or close.
    thread_.join();
    EXPECT_EQ(result_.load(), 1);
    EXPECT_FALSE(xt::exists(dpy_, win_));
    // Sent after the window is gone, so there is no input count to wait for. It keeps Escape from
    // staying down in the server.
    xt::key(dpy_, XK_Escape, false);
}

TEST_F(LiveWindow, CloseButtonEndsLoop) {
    xt::send_close(dpy_, win_);
    thread_.join();
    EXPECT_EQ(result_.load(), 1);
    EXPECT_FALSE(xt::exists(dpy_, win_));
}

TEST_F(LiveWindow, SecondWindowClosesAloneAndFirstStays) {
    // Kept aside, because host_window_last_xid() moves on to the second window.
    const unsigned long first = win_;
    const uint64_t before = host_window_open_count();
    std::atomic<int> second_result{0};
    std::thread second([&] { second_result = vantel_open_window(200, 100, "VantelOS"); });
    ASSERT_TRUE(xt::wait_until(
        [&] { return host_window_open_count() > before && xt::viewable(dpy_, host_window_last_xid()); }));
    const unsigned long other = host_window_last_xid();
    EXPECT_TRUE(xt::viewable(dpy_, first));
    // Escape must reach the second window alone; with the focus on the first, it would end that
    // loop instead.
    xt::focus(dpy_, other);
    xt::key(dpy_, XK_Escape, true);
    second.join();
    xt::key(dpy_, XK_Escape, false);
    // Safe to read after the join, which also means the second window's loop has returned and its
    // window should be gone.
    EXPECT_EQ(second_result.load(), 1);
    EXPECT_FALSE(xt::exists(dpy_, other));
    EXPECT_TRUE(xt::viewable(dpy_, first)) << "the first window stays";

    // and its loop still answers (the Escape release above may reach it too,
    // so wait for the move itself rather than for a count of inputs)
    xt::focus(dpy_, first);
    xt::move(dpy_, 20, 10);
    EXPECT_TRUE(xt::wait_until([] { return mouse_x.load() == 20 && mouse_y.load() == 10; }));
}

TEST(OpenWindow, SizeTheServerCannotTakeFailsAtOnce) {
    Display* dpy = xt::open_test_display();
    XT_REQUIRE_DISPLAY(dpy);
    testing::internal::CaptureStderr();
    // The width is positive, so this is not the silent refusal of a bad size: the call must give a
    // reason. It runs on the test's own thread because it has to return at once.
    EXPECT_EQ(vantel_open_window(40000, 10, "VantelOS"), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[Win32] 창을 열 수 없음: ", 0), 0u) << err;
    XCloseDisplay(dpy);
}

// Window mode's own window with a frame hook, as the desktop drives it.
std::atomic<int> g_frames{0};
// Set by the test and read by the hooks on the window's thread, which makes the loop end from
// inside a frame. Both hook tests share it, so each clears it before its window opens.
std::atomic<bool> g_quit{false};
void desktop_hook() {
    g_frames.fetch_add(1);
    // Clearing vm_running is how a hook ends the loop; vantel_window_main then returns 0.
    if (g_quit.load()) vm_running = 0;
}

TEST(WindowModeHook, EscapeIsQueuedAndQuitEndsTheLoop) {
    Display* dpy = xt::open_test_display();
    XT_REQUIRE_DISPLAY(dpy);
    input_state_reset();
    // Set before the window's thread starts, so that the size is known when the window opens, and
    // put back to 0 at the end.
    fb_width = 320;
    fb_height = 200;
    g_frames = 0;
    g_quit = false;
    vantel_set_frame_hook(desktop_hook);
    const uint64_t before = host_window_open_count();
    // -1 is not a result the test expects, so a value that was never stored cannot pass for
    // success.
    std::atomic<int> rc{-1};
    std::thread main_window([&] { rc = vantel_window_main(nullptr); });
    ASSERT_TRUE(
        xt::wait_until([&] { return host_window_open_count() > before && xt::viewable(dpy, host_window_last_xid()); }));
    const unsigned long win = host_window_last_xid();
    xt::focus(dpy, win);
    xt::key(dpy, XK_Escape, true);
    xt::key(dpy, XK_Escape, false);
    int32_t code = 0;
    // The condition takes the key itself and stops at the first success, so code holds the first
    // one queued.
    ASSERT_TRUE(xt::wait_until([&] { return key_queue_take(&code); }));
    EXPECT_EQ(code, 27);
    const int frames = g_frames.load();
    // Counted from after Escape was taken: three more frames show that the key did not stop the
    // loop.
    EXPECT_TRUE(xt::wait_until([&] { return g_frames.load() > frames + 2; })) << "the loop goes on";
    EXPECT_TRUE(xt::viewable(dpy, win));

    g_quit = true;
    main_window.join();
    EXPECT_EQ(rc.load(), 0);
    EXPECT_EQ(vm_running.load(), 0);
    EXPECT_FALSE(xt::exists(dpy, win));

    // Removed after the join, when no loop can still be calling it.
    vantel_set_frame_hook(nullptr);
    fb_width = 0;
    fb_height = 0;
    XCloseDisplay(dpy);
}

// A desktop slower than its tick on every frame (a busy machine, a debug
// build) still gets each key, in order, while it runs.
std::atomic<int> g_slow_frames{0};
void slow_hook() {
    // The frame's work: longer than a 33 ms tick.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    // Spins instead of sleeping, so the window's thread stays busy for the whole frame, as it
    // would with real work.
    while (std::chrono::steady_clock::now() < until) {}
    // Counted at the end of the frame, so a count of 2 means two whole frames have already run
    // past the tick.
    g_slow_frames.fetch_add(1);
    if (g_quit.load()) vm_running = 0;
}

TEST(WindowModeHook, FramesSlowerThanTheTickStillTakeEveryKey) {
    Display* dpy = xt::open_test_display();
    XT_REQUIRE_DISPLAY(dpy);
    input_state_reset();
    fb_width = 320;
    fb_height = 200;
    g_slow_frames = 0;
    g_quit = false;
    vantel_set_frame_hook(slow_hook);
    const uint64_t before = host_window_open_count();
    std::atomic<int> rc{-1};
    std::thread main_window([&] { rc = vantel_window_main(nullptr); });
    // Kept in a variable and not asserted, because a fatal failure would return before the
    // window's thread is joined.
    const bool open =
        xt::wait_until([&] { return host_window_open_count() > before && xt::viewable(dpy, host_window_last_xid()); });
    EXPECT_TRUE(open);
    if (open) {
        xt::focus(dpy, host_window_last_xid());
        // Frames under way, each past its tick, before the keys come.
        EXPECT_TRUE(xt::wait_until([] { return g_slow_frames.load() >= 2; }));
        // Sent without waiting in between, so several keys can arrive during a single 50 ms frame.
        for (KeySym k : {XK_a, XK_b, XK_c}) {
            xt::key(dpy, k, true);
            xt::key(dpy, k, false);
        }
        std::vector<int32_t> got;
        EXPECT_TRUE(xt::wait_until([&] {
            // The condition may run many times. Each run adds what has arrived since the last to
            // got, so keys spread over several frames still end up in one list, in order.
            int32_t c;
            while (key_queue_take(&c)) got.push_back(c);
            return got.size() >= 3;
        })) << "keys taken: "
            << got.size();
        EXPECT_EQ(got, (std::vector<int32_t>{'a', 'b', 'c'}));
    }
    // Reached whether or not the window opened, since the thread has to be ended and joined in
    // both cases.
    g_quit = true;
    main_window.join();
    EXPECT_EQ(rc.load(), 0);
    vantel_set_frame_hook(nullptr);
    fb_width = 0;
    fb_height = 0;
    XCloseDisplay(dpy);
}

}  // namespace
