// The event ring, the key queue, the pointer mirror in VM memory and the
// clipboard without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/cube.h"
#include "core/memory.h"
#include "gfx/clipboard.h"
#include "gfx/input_state.h"
#include "tests/support/param_names.h"

namespace {

// The ring, the key queue and the press latches belong to the process, so each test starts from a
// reset; anything an earlier test left untaken would otherwise be counted here.
class EventRing : public ::testing::Test {
protected:
    void SetUp() override { input_state_reset(); }
};

TEST_F(EventRing, PressLatchCountsPressesPerButtonUntilTaken) {
    mouse_press_latch(1, 10, 20);
    mouse_press_latch(1, 30, 40);
    mouse_press_latch(3, 5, 6);
    mouse_press_latch(2, 1, 1);  // the middle button is not latched
    PointerPresses left = mouse_press_take(1);
    EXPECT_EQ(left.count, 2);
    EXPECT_EQ(left.x, 30) << "where the last press happened";
    EXPECT_EQ(left.y, 40);
    EXPECT_EQ(mouse_press_take(1).count, 0) << "each press is taken once";
    const PointerPresses right = mouse_press_take(3);
    EXPECT_EQ(right.count, 1);
    EXPECT_EQ(right.x, 5);
    EXPECT_EQ(mouse_press_take(2).count, 0);
    // Nobody taking them (a VM program's window): the count stops, the
    // position stays the last one.
    for (int i = 0; i < 0x10005; ++i) mouse_press_latch(1, 70000, 9);
    left = mouse_press_take(1);
    // 0x10005 is 65541 presses, six more than 0xFFFF. The count stays at its limit; a 16-bit count
    // that wrapped would read 5.
    EXPECT_EQ(left.count, 0xFFFF);
    // Coordinates come back as their low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(left.x, 70000 & 0xFFFF);
    // Left untaken on purpose, so that the reset has a press to discard.
    mouse_press_latch(1, 1, 1);
    input_state_reset();
    EXPECT_EQ(mouse_press_take(1).count, 0);
}

TEST_F(EventRing, PressLatchKeepsWhenItsFirstAndLastPressHappened) {
    mouse_press_latch(1, 10, 20, 1000);
    mouse_press_latch(1, 11, 20, 2000);
    mouse_press_latch(1, 12, 20, 3000);
    PointerPresses p = mouse_press_take(1);
    EXPECT_EQ(p.count, 3);
    EXPECT_EQ(p.first_at, 1000);
    EXPECT_EQ(p.last_at, 3000);
    mouse_press_latch(1, 13, 20, 4000);
    p = mouse_press_take(1);
    EXPECT_EQ(p.first_at, 4000) << "a take starts the next gathering afresh";
    EXPECT_EQ(p.last_at, 4000);
    // Without a time the press happens as it is latched.
    const int64_t before = input_clock_ns();
    mouse_press_latch(3, 5, 6);
    const int64_t after = input_clock_ns();
    p = mouse_press_take(3);
    // Equality is allowed, since neighbouring readings of the clock may be the same. With a single
    // press, first_at and last_at describe the same moment, so the two checks bound it from both
    // sides.
    EXPECT_GE(p.first_at, before);
    EXPECT_LE(p.last_at, after);
}

TEST_F(EventRing, PressTakenWhileLatchingKeepsItsPlaceAndTime) {
    // Press i happens at time i + 1 at x = i % 30000: every take must hold
    // the position of its own last press, and the takes together every press.
    // Fewer presses than the count holds, however far the taker falls behind.
    constexpr int64_t N = 60000;
    // Times start at 1, so that seen = 0 can mean that nothing was taken yet. x stays below 30000,
    // which fits the 16 bits a latch keeps, and so can be compared unmasked.
    std::thread window([] {
        for (int64_t i = 0; i < N; ++i) mouse_press_latch(1, static_cast<int32_t>(i % 30000), 7, i + 1);
    });
    int64_t seen = 0;
    // Its count doubles as the failure flag: empty takes are skipped below before anything is
    // stored here, so a count other than 0 means a wrong take was found.
    PointerPresses bad{};
    while (seen < N) {
        const PointerPresses p = mouse_press_take(1);
        if (p.count == 0) {
            std::this_thread::yield();
            continue;
        }
        // With seen = 4, a take of presses 5 to 7 must have first_at = 5, count = 7 - 5 + 1 = 3
        // and x = 6. A press lost between two takes breaks the first check; a position paired with
        // another press's time breaks the one on x.
        if (p.first_at != seen + 1 || p.last_at - p.first_at + 1 != p.count || p.x != (p.last_at - 1) % 30000 ||
            p.y != 7) {
            bad = p;
            // Leaves the loop instead of asserting, because a fatal assertion would return while
            // the thread is still joinable, and destroying such a std::thread ends the process.
            break;
        }
        seen = p.last_at;
    }
    window.join();
    EXPECT_EQ(bad.count, 0) << "after press " << seen << ": " << bad.count << " presses at " << bad.first_at << ".."
                            << bad.last_at << ", last at x " << bad.x;
    EXPECT_EQ(seen, N) << "every press taken once";
    EXPECT_EQ(mouse_press_take(1).count, 0);
}

TEST_F(EventRing, HoldsAtMost255AndDropsTheRest) {
    // Fills indices 0 to 254. One of the 256 slots stays free, so that a full ring can be told
    // from an empty one by its indices.
    for (int i = 0; i < 255; ++i) vantel_evt_push(i, i, -i, i * 2, 7, nullptr);
    EXPECT_EQ(evt_tail.load(), 255);
    vantel_evt_push(999, 0, 0, 0, 0, "lost");
    EXPECT_EQ(evt_tail.load(), 255) << "the 256th is dropped";

    VmEvent e{};
    ASSERT_TRUE(vantel_evt_take(&e));
    EXPECT_EQ(e.type, 0);
    vantel_evt_push(1000, 1, 2, 3, 4, "after one take");
    // The take made room for one event. It goes into index 255, the last one, and the tail moves
    // on to 0.
    EXPECT_EQ(evt_tail.load(), 0) << "accepted, the tail wraps";

    // Events 1 to 254 come out before the late 1000, and the dropped 999 does not appear between
    // them.
    for (int i = 1; i < 255; ++i) {
        ASSERT_TRUE(vantel_evt_take(&e));
        ASSERT_EQ(e.type, i);
        ASSERT_EQ(e.y, -i);
    }
    ASSERT_TRUE(vantel_evt_take(&e));
    EXPECT_EQ(e.type, 1000);
    EXPECT_STREQ(e.text, "after one take");
    EXPECT_FALSE(vantel_evt_take(&e));
}

struct TextCase {
    const char* name;
    const char* text;
    std::string stored;
};

class EventText : public EventRing, public ::testing::WithParamInterface<TextCase> {};

TEST_P(EventText, IsBoundedAndTerminated) {
    vantel_evt_push(1, 0, 0, 0, 0, GetParam().text);
    VmEvent e;
    // Filled with a byte that is not zero, so that a terminator found below was put there by the
    // take and was not in the buffer already.
    memset(&e, 0x55, sizeof e);
    ASSERT_TRUE(vantel_evt_take(&e));
    EXPECT_EQ(std::string(e.text), GetParam().stored);
    // Holds for the short texts too, where the string itself ends long before this byte.
    EXPECT_EQ(e.text[63], '\0');
}

// The cases keep bare pointers into these strings, so they need static lifetime and must stand
// before the instantiation that uses them.
const std::string HUNDRED(100, 'q');
const std::string SIXTY_THREE(63, 'z');
// 63 characters are the longest text that fits beside the terminator; 100 are cut to 63.
INSTANTIATE_TEST_SUITE_P(Texts, EventText,
                         ::testing::Values(TextCase{"null", nullptr, ""}, TextCase{"short", "hi", "hi"},
                                           TextCase{"hundred", HUNDRED.c_str(), std::string(63, 'q')},
                                           TextCase{"exactly63", SIXTY_THREE.c_str(), SIXTY_THREE}),
                         [](const ::testing::TestParamInfo<TextCase>& i) { return std::string(i.param.name); });

TEST_F(EventRing, LastEventIsZeroBeforeAnyTakeAndSurvivesRefill) {
    EXPECT_EQ(vantel_evt_last().x, 0);
    EXPECT_EQ(vantel_evt_last().data, 0);
    for (int i = 0; i < 255; ++i) vantel_evt_push(i, i, i, i, 0, nullptr);
    VmEvent e;
    ASSERT_TRUE(vantel_evt_take(&e));
    // The producer refills the slot just taken; the last event stays as taken.
    for (int i = 0; i < 300; ++i) vantel_evt_push(-1, -1, -1, -1, -1, "refill");
    // Event 0 carried zeros in these fields and the refills carry -1, so a -1 here would come from
    // a refill. Only one of the 300 pushes finds room; the others are dropped.
    EXPECT_EQ(vantel_evt_last().type, 0);
    EXPECT_EQ(vantel_evt_last().x, 0);
    EXPECT_EQ(vantel_evt_last().data, 0);
}

TEST_F(EventRing, ProducerThreadAndTakerAgreeOnEveryEvent) {
    constexpr int N = 100000;
    std::thread producer([] {
        char text[64];
        for (int i = 0; i < N;) {
            // Whether a push was accepted is read off the tail. This works because no other thread
            // pushes: if the tail moved, this thread's event went in.
            const int32_t before = evt_tail.load();
            snprintf(text, sizeof text, "event %d", i);
            vantel_evt_push(i, i * 3, -i, i ^ 0x5A5A, i, text);
            if (evt_tail.load() != before) {
                ++i;
            } else {
                std::this_thread::yield();  // ring full: try the same number again
            }
        }
    });
    char want[64];
    int next = 0;
    int last_checked = -1;
    VmEvent e;
    while (next < N) {
        if (!vantel_evt_take(&e)) {
            std::this_thread::yield();
            continue;
        }
        // Each field is a different function of the number, so an event mixed from two pushes is
        // noticed. Event 2 has x = 6, y = -2 and data = 0x5A58.
        ASSERT_EQ(e.type, next);
        ASSERT_EQ(e.x, next * 3);
        ASSERT_EQ(e.y, -next);
        ASSERT_EQ(e.data, next ^ 0x5A5A);
        snprintf(want, sizeof want, "event %d", next);
        ASSERT_STREQ(e.text, want);
        // The copy for EVT_X/EVT_Y/EVT_DATA matches the event just taken,
        // however many times the indices have wrapped.
        ASSERT_EQ(vantel_evt_last().x, next * 3);
        ASSERT_EQ(vantel_evt_last().data, next ^ 0x5A5A);
        last_checked = next;
        ++next;
    }
    producer.join();
    EXPECT_EQ(last_checked, N - 1);
    EXPECT_FALSE(vantel_evt_take(&e));
}

TEST_F(EventRing, KeyQueueHolds31AndKeepsOrder) {
    // Codes 100 to 130 are accepted. The nine after them are refused with false and must not push
    // out older ones.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(key_queue_push(100 + i), i < 31) << i;
    int32_t c;
    for (int i = 0; i < 31; ++i) {
        ASSERT_TRUE(key_queue_take(&c));
        EXPECT_EQ(c, 100 + i);
    }
    EXPECT_FALSE(key_queue_take(&c));
}

TEST_F(EventRing, KeyPressedTakeReadsOnce) {
    key_pressed = 65;
    EXPECT_EQ(key_pressed_take(), 65);
    EXPECT_EQ(key_pressed_take(), 0);
}

struct MemCase {
    int32_t mem_max;
    bool written;
};

class MouseCells : public ::testing::TestWithParam<MemCase> {
protected:
    void SetUp() override {
        mem_init();
        // The test body overwrites this global limit; TearDown puts the value back for the tests
        // that follow.
        saved_ = MEM_MAX;
        // -7 is a value the test does not write, so an untouched cell differs from one that was
        // set, even to 0.
        for (int32_t a = CELL_MOUSE_X; a <= CELL_MOUSE_CLICK; ++a) int_to_cube(memory + a, -7);
    }
    void TearDown() override { MEM_MAX = saved_; }
    int32_t saved_ = 0;
};

TEST_P(MouseCells, WrittenOnlyWhenMemoryReachesThem) {
    MEM_MAX = GetParam().mem_max;
    mouse_x = 100;
    mouse_y = 50;
    mouse_click = 1;
    sync_mouse_to_memory();
    const int32_t x = cube_to_int(memory + CELL_MOUSE_X);
    const int32_t y = cube_to_int(memory + CELL_MOUSE_Y);
    const int32_t click = cube_to_int(memory + CELL_MOUSE_CLICK);
    if (GetParam().written) {
        EXPECT_EQ(x, 100);
        EXPECT_EQ(y, 50);
        EXPECT_EQ(click, 1);
    } else {
        EXPECT_EQ(x, -7);
        EXPECT_EQ(y, -7);
        EXPECT_EQ(click, -7);
    }
}

// The limits are one apart. At 49994 all three cells must keep their -7, not just the last one:
// the pointer is written as a whole or not at all.
INSTANTIATE_TEST_SUITE_P(MemMax, MouseCells, ::testing::Values(MemCase{49994, false}, MemCase{49995, true}),
                         param_names::by(&MemCase::mem_max));

TEST(HeadlessClipboard, ServesTheProcessWithoutDisplay) {
    unsetenv("DISPLAY");
    char buf[32];
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(vantel_clipboard_get(buf, sizeof buf), 0) << "nothing set yet";
    // An empty clipboard leaves the buffer as it was, without even a terminator, so a caller has
    // to go by the returned 0.
    EXPECT_EQ(buf[0], '#');
    vantel_clipboard_set("héllo 한글");
    // The result counts bytes, not characters: in UTF-8 the é takes two and each Hangul syllable
    // three, which makes 13 bytes for 8 characters.
    EXPECT_EQ(vantel_clipboard_get(buf, sizeof buf), static_cast<int>(strlen("héllo 한글")));
    EXPECT_STREQ(buf, "héllo 한글");
    // Must be survived; what the clipboard holds afterwards is not checked, since the next call
    // replaces it.
    vantel_clipboard_set(nullptr);
    vantel_clipboard_set("abcdef");
    // Three bytes hold two characters and the terminator. The result is the number copied, 2, not
    // the 6 that are stored.
    EXPECT_EQ(vantel_clipboard_get(buf, 3), 2);
    EXPECT_STREQ(buf, "ab");
    memset(buf, '#', sizeof buf);
    // Size 0 has no room for a terminator either, so the first byte must stay untouched.
    EXPECT_EQ(vantel_clipboard_get(buf, 0), 0);
    EXPECT_EQ(buf[0], '#');
}

}  // namespace
