// Toolkit internals shared by the layout operations and the controls: the
// two tables of eased animation values, their slot hash, the easing step and
// the colour blend.
#pragma once
#include <cstdint>

inline constexpr int UI_ANIM_SLOTS = 128;

// 0 at rest/off, 1 under the pointer/on; keyed by position, never reset.
extern float anim_hover[UI_ANIM_SLOTS];  // buttons and list items
extern float anim_state[UI_ANIM_SLOTS];  // toggles and checkboxes

// ((x * 0x9E3779B1) ^ (y * 40503)) & 127 in wrapping 32-bit arithmetic.
int ui_slot(int x, int y);
// One easing step of *v toward target (0 or 1); returns the new value.
// A step that has not reached its target sets ui_easing.
float ui_ease(float* v, float target);
// Set while some control is still easing: the desktop keeps drawing frames
// until it is clear (it clears it before each frame it draws).
extern int32_t ui_easing;
// Per-channel a + trunc((b - a) * t); a for t <= 0 (and NaN), b for t >= 1.
uint32_t color_lerp(uint32_t a, uint32_t b, float t);
