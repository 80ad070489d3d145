#include "gfx/key_translate.h"

namespace {

constexpr int VK_BACK = 8, VK_TAB = 9, VK_RETURN = 13, VK_ESCAPE = 27, VK_SPACE = 32;
constexpr int VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40;
constexpr int VK_OEM_3 = 192;              // ` ~
constexpr int VK_LWIN = 91, VK_RWIN = 92;  // Super: a modifier here, never a key press

// Alt/Super shortcuts of the desktop's menus, in the order of their codes.
constexpr int MENU_KEYS[] = {'W', 'N', 'T', 'M', 'A', VK_SPACE, VK_OEM_3, 'S', 'Z', 'C', 'V', 'X'};

bool is_letter(int vk) { return vk >= 'A' && vk <= 'Z'; }
// Keys whose queue code is the character they type: digits, space, punctuation.
bool types_text(int vk) {
    return (vk >= '0' && vk <= '9') || vk == VK_SPACE || (vk >= 186 && vk <= 192) || (vk >= 219 && vk <= 223);
}

KeyAction shortcut(int vk) {
    KeyAction a;
    for (int i = 0; i < static_cast<int>(sizeof MENU_KEYS / sizeof MENU_KEYS[0]); ++i)
        if (MENU_KEYS[i] == vk) {
            a.enqueue = true;
            a.queued = DKEY_MENU_FIRST + i;
        }
    if (vk >= '1' && vk <= '8') {
        a.enqueue = true;
        a.queued = DKEY_DOCK_FIRST + (vk - '1');
    }
    return a;
}

bool queue_code(int vk, int ch, bool ctrl, int32_t* code) {
    switch (vk) {
        case VK_BACK: *code = 8; return true;
        case VK_RETURN: *code = 13; return true;
        case VK_TAB: *code = 9; return true;
        case VK_UP: *code = DKEY_UP; return true;
        case VK_DOWN: *code = DKEY_DOWN; return true;
        case VK_LEFT: *code = DKEY_LEFT; return true;
        case VK_RIGHT: *code = DKEY_RIGHT; return true;
        default: break;
    }
    if (is_letter(vk)) {
        if (ctrl) {
            *code = vk & 0x1F;
            return true;
        }
        if (ch >= 32 && ch <= 126) {
            *code = ch;
            return true;
        }
        return false;
    }
    if (types_text(vk) && !ctrl && ch >= 32 && ch <= 126) {
        *code = ch;
        return true;
    }
    return false;
}

}  // namespace

KeyAction translate_key(int vk, int ch, uint32_t mods, bool hooked) {
    // Alt and Super combinations are the desktop's shortcuts; they never count
    // as a plain key press (and Alt+Escape does not close anything).
    if (mods & (KEYMOD_ALT | KEYMOD_SUPER)) return shortcut(vk);

    KeyAction a;
    if (vk == VK_ESCAPE) {
        if (hooked) {
            a.enqueue = true;
            a.queued = VK_ESCAPE;
        } else {
            a.ends_loop = true;
        }
        return a;
    }
    if (vk == VK_LWIN || vk == VK_RWIN) return a;
    if (vk == VK_BACK || vk == VK_RETURN || (vk >= 32 && vk <= 126)) {
        a.set_pressed = true;
        a.pressed = vk;
    }
    a.enqueue = queue_code(vk, ch, (mods & KEYMOD_CTRL) != 0, &a.queued);
    return a;
}
