// Window animation: each frame moves every window's drawn rectangle and
// opacity one step towards where it rests (opening, fading), or along its
// minimise and restore curves, and lets the focused window's scroll coast.
#pragma once

#include "shell/comp_state.h"

// Advances the animations one frame; the frame drawer calls it first. Sets
// full_redraw while a scroll still moves.
void comp_animate(CompState* s);
