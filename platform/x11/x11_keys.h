// X keysyms to the virtual-key codes the VM and the desktop speak.
#pragma once
#include <cstdint>

namespace x11 {

// Virtual-key code of a keysym (F1..F24 are 112..135); 0 for symbols with
// none, such as dead keys and letters outside A..Z.
int keysym_to_vk(unsigned long keysym);

// Modifier bits carried with a key event.
inline constexpr uint32_t MOD_SHIFT = 1u << 0;
inline constexpr uint32_t MOD_CTRL = 1u << 1;
inline constexpr uint32_t MOD_ALT = 1u << 2;
inline constexpr uint32_t MOD_SUPER = 1u << 3;

}  // namespace x11
