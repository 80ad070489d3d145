/*
 * Translates X11 keysyms into integer key codes. Letters, digits, keypad digits and function keys
 * form contiguous keysym ranges and are computed by offset; other keys are looked up in a constant
 * table. The function keeps no state, and 0 means the keysym has no code.
 */
#include "platform/x11/x11_keys.h"

#include <X11/keysym.h>

namespace x11 {
namespace {

// Several keysyms may share one code: both Shift keys give 16, and XK_Prior and XK_KP_Prior both
// give 33.
struct KeyPair {
    unsigned long sym;
    int vk;
};

// Keys with no arithmetic relation between keysym and code.
constexpr KeyPair NAMED[] = {
    {XK_BackSpace, 8},
    {XK_Tab, 9},
    {XK_ISO_Left_Tab, 9},
    {XK_Return, 13},
    {XK_KP_Enter, 13},
    {XK_Escape, 27},
    {XK_space, 32},
    {XK_KP_Space, 32},
    {XK_Pause, 19},
    {XK_Caps_Lock, 20},
    {XK_Prior, 33},
    {XK_Next, 34},
    {XK_End, 35},
    {XK_Home, 36},
    {XK_Left, 37},
    {XK_Up, 38},
    {XK_Right, 39},
    {XK_Down, 40},
    {XK_Print, 44},
    {XK_Insert, 45},
    {XK_Delete, 46},
    {XK_KP_Prior, 33},
    {XK_KP_Next, 34},
    {XK_KP_End, 35},
    {XK_KP_Home, 36},
    {XK_KP_Left, 37},
    {XK_KP_Up, 38},
    {XK_KP_Right, 39},
    {XK_KP_Down, 40},
    {XK_KP_Insert, 45},
    {XK_KP_Delete, 46},
    {XK_KP_Begin, 12},
    {XK_KP_Multiply, 106},
    {XK_KP_Add, 107},
    {XK_KP_Separator, 108},
    {XK_KP_Subtract, 109},
    {XK_KP_Decimal, 110},
    {XK_KP_Divide, 111},
    {XK_Shift_L, 16},
    {XK_Shift_R, 16},
    {XK_Control_L, 17},
    {XK_Control_R, 17},
    {XK_Alt_L, 18},
    {XK_Alt_R, 18},
    {XK_Meta_L, 18},
    {XK_Meta_R, 18},
    {XK_ISO_Level3_Shift, 18},
    {XK_Super_L, 91},
    {XK_Super_R, 92},
    {XK_Menu, 93},
    {XK_Num_Lock, 144},
    {XK_Scroll_Lock, 145},
    {XK_semicolon, 186},
    {XK_equal, 187},
    {XK_comma, 188},
    {XK_minus, 189},
    {XK_period, 190},
    {XK_slash, 191},
    {XK_grave, 192},
    {XK_bracketleft, 219},
    {XK_backslash, 220},
    {XK_bracketright, 221},
    {XK_apostrophe, 222},
};

}  // namespace

// Both letter cases give the capital's code, so XK_a and XK_A return 65.
int keysym_to_vk(unsigned long sym) {
    if (sym >= XK_a && sym <= XK_z) return 'A' + static_cast<int>(sym - XK_a);
    if (sym >= XK_A && sym <= XK_Z) return 'A' + static_cast<int>(sym - XK_A);
    if (sym >= XK_0 && sym <= XK_9) return '0' + static_cast<int>(sym - XK_0);
    // Keypad digits have codes apart from the main row: XK_KP_5 gives 96 + 5 = 101, XK_5 gives 53.
    if (sym >= XK_KP_0 && sym <= XK_KP_9) return 96 + static_cast<int>(sym - XK_KP_0);
    // XK_F5 gives 112 + 4 = 116, and XK_F24 ends the range at 135.
    if (sym >= XK_F1 && sym <= XK_F24) return 112 + static_cast<int>(sym - XK_F1);
    for (const KeyPair& k : NAMED)
        if (k.sym == sym) return k.vk;
    // Shifted punctuation is not in the table, so XK_colon ends here although XK_semicolon gives
    // 186.
    return 0;
}

}  // namespace x11
