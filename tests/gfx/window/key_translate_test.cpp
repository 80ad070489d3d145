// The key table: virtual-key code and typed character in, key_pressed and
// key queue out, for the keys XTest cannot reach on every keymap.
#include <gtest/gtest.h>

#include "gfx/key_translate.h"

namespace {

constexpr uint32_t S = KEYMOD_SHIFT, C = KEYMOD_CTRL, A = KEYMOD_ALT, W = KEYMOD_SUPER;
// Works as a mark because no row expects -1 as a real code.
constexpr int NONE = -1;  // nothing for that output

// One key press and its expected outcome. vk names the key and ch the character it types; they are
// separate because the outputs use them differently: plain Q sets key_pressed to 'Q' but queues
// 'q'.
struct Row {
    const char* name;
    int vk, ch;
    uint32_t mods;
    // Decides what Escape does: false ends the loop, true queues 27 instead.
    bool hooked;
    int pressed;  // NONE: key_pressed unchanged
    int queued;   // NONE: nothing queued
    bool ends;
};

// Ctrl with a letter queues its place in the alphabet, so L gives 12 and U gives 21. Alt or Super
// leaves key_pressed alone and queues a shortcut code, or nothing where there is none. The digits
// 1 to 8 count up from 0xF110, so 8 gives 0xF117 and 9 gives nothing. F15 (126) is the last
// function key that sets key_pressed; F16 (127) is already past the limit.
const Row ROWS[] = {
    {"letter", 'Q', 'q', 0, false, 'Q', 'q', false},
    {"shift_letter", 'Q', 'Q', S, false, 'Q', 'Q', false},
    {"ctrl_l", 'L', 'l', C, false, 'L', 12, false},
    {"ctrl_u", 'U', 'u', C, false, 'U', 21, false},
    {"ctrl_digit_types_nothing", '5', '5', C, false, '5', NONE, false},
    {"space", 32, ' ', 0, false, 32, ' ', false},
    {"semicolon", 186, ';', 0, false, NONE, ';', false},
    {"shift_quote", 222, '"', S, false, NONE, '"', false},
    {"down", 40, 0, 0, false, 40, 0xF701, false},
    {"right", 39, 0, 0, false, 39, 0xF703, false},
    {"page_up", 33, 0, 0, false, 33, NONE, false},
    {"page_down", 34, 0, 0, false, 34, NONE, false},
    {"end", 35, 0, 0, false, 35, NONE, false},
    {"home", 36, 0, 0, false, 36, NONE, false},
    {"insert", 45, 0, 0, false, 45, NONE, false},
    {"keypad_0", 96, '0', 0, false, 96, NONE, false},
    {"keypad_divide", 111, '/', 0, false, 111, NONE, false},
    {"F15", 126, 0, 0, false, 126, NONE, false},
    {"F16", 127, 0, 0, false, NONE, NONE, false},
    {"F24", 135, 0, 0, false, NONE, NONE, false},
    {"shift_alone", 16, 0, S, false, NONE, NONE, false},
    {"super_alone", 91, 0, 0, false, NONE, NONE, false},
    {"escape_ends", 27, 27, 0, false, NONE, NONE, true},
    {"escape_with_hook_queues", 27, 27, 0, true, NONE, 27, false},
    {"alt_escape_does_nothing", 27, 27, A, false, NONE, NONE, false},
    {"alt_w", 'W', 'w', A, false, NONE, 0xF100, false},
    {"super_n", 'N', 'n', W, false, NONE, 0xF101, false},
    {"alt_m", 'M', 'm', A, false, NONE, 0xF103, false},
    {"alt_a", 'A', 'a', A, false, NONE, 0xF104, false},
    {"alt_grave", 192, '`', A, false, NONE, 0xF106, false},
    {"alt_s", 'S', 's', A, false, NONE, 0xF107, false},
    {"alt_z", 'Z', 'z', A, false, NONE, 0xF108, false},
    {"alt_c", 'C', 'c', A, false, NONE, 0xF109, false},
    {"alt_v", 'V', 'v', A, false, NONE, 0xF10A, false},
    {"alt_x", 'X', 'x', A, false, NONE, 0xF10B, false},
    {"alt_1", '1', '1', A, false, NONE, 0xF110, false},
    {"super_8", '8', '8', W, false, NONE, 0xF117, false},
    {"alt_9", '9', '9', A, false, NONE, NONE, false},
    {"alt_return", 13, 0, A, false, NONE, NONE, false},
};

class KeyTable : public ::testing::TestWithParam<Row> {};

TEST_P(KeyTable, Translates) {
    const Row& r = GetParam();
    // The result only describes what to do, so the table can be checked without a window or any
    // input state.
    const KeyAction a = translate_key(r.vk, r.ch, r.mods, r.hooked);
    EXPECT_EQ(a.set_pressed, r.pressed != NONE);
    if (r.pressed != NONE) {
        // The value is compared only when its flag is set; otherwise the row makes no demand on
        // it.
        EXPECT_EQ(a.pressed, r.pressed);
    }
    EXPECT_EQ(a.enqueue, r.queued != NONE);
    if (r.queued != NONE) {
        EXPECT_EQ(a.queued, r.queued);
    }
    // Checked for each row, so a key that ends the loop by mistake fails here, not just a plain
    // Escape that does not.
    EXPECT_EQ(a.ends_loop, r.ends);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTable, ::testing::ValuesIn(ROWS),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

}  // namespace
