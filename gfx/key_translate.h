// What one key press means to the VM and to the desktop: the virtual-key code
// left in key_pressed, the code entered in the key queue, and whether it ends
// the window's loop. Pure, so the whole table is testable without a display.
#pragma once
#include <cstdint>

// Modifier bits (same values as the X layer's).
inline constexpr uint32_t KEYMOD_SHIFT = 1u << 0, KEYMOD_CTRL = 1u << 1, KEYMOD_ALT = 1u << 2, KEYMOD_SUPER = 1u << 3;

// Desktop key codes beyond ASCII.
inline constexpr int32_t DKEY_UP = 0xF700, DKEY_DOWN = 0xF701, DKEY_LEFT = 0xF702, DKEY_RIGHT = 0xF703;
inline constexpr int32_t DKEY_MENU_FIRST = 0xF100;  // W N T M A Space ` S Z C V X, in that order
inline constexpr int32_t DKEY_DOCK_FIRST = 0xF110;  // dock items 1..8

struct KeyAction {
    bool set_pressed = false;  // key_pressed takes `pressed`
    int32_t pressed = 0;
    bool enqueue = false;  // key_queue takes `queued`
    int32_t queued = 0;
    bool ends_loop = false;  // Escape without a frame hook
};

// vk: virtual-key code; ch: the ASCII character the key types with Shift
// applied (0 when none); mods: KEYMOD_* held; hooked: a frame hook drives the
// desktop (Escape is then queued as 27 instead of ending the loop).
KeyAction translate_key(int vk, int ch, uint32_t mods, bool hooked);
