// The decode cache and the peephole pass over a loaded program.
#pragma once
#include <cstdint>

#include "core/cube.h"

// One per program cube, so the fast path of the run loop never decodes trits.
struct PrecompEntry {
    int8_t kind;     // copy of the cube's kind byte
    int8_t text;     // 1 when the layer byte is +1 (a text-layer cube, never run)
    int16_t opcode;  // decoded from trits 0..5 for kind 0 (layer not looked at), else -1
    int32_t value;   // cube_to_int for kind 1, else 0
};

extern PrecompEntry* precomp;      // prog_len + 1 entries, the last all zero
extern int32_t precomp_ready;      // 1 once precomp matches program

// Frees the previous cache and builds a new one from program/prog_len.
void precompile_program();

// Rewrites removable instruction sequences as NOP in place; the length never
// changes, so jump targets stay valid. Returns length.
int peephole_optimize(Cube* prog, int length);
