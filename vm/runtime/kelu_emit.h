// The KELU text writer: one cube as 27 letters and the end mark "U".
// The assembler writes programs with it and the EMIT opcodes print with it,
// so a running program prints exactly the text the loader reads back.
#pragma once
#include <cstdio>

#include "core/cube.h"

// Letter of one cube byte: 'T' for +1, 'A' for -1, 'O' for anything else
// (0, the type value 2 and the separator kind -2 all become 'O').
inline char kelu_letter(int8_t b) { return b == 1 ? 'T' : (b == -1 ? 'A' : 'O'); }

// Fills out[0..27] with the 28 letters of c (no terminating NUL).
void kelu_cube_letters(const Cube* c, char out[28]);

// Writes the 28 letters of c to f. Returns 0, or -1 when the stream refused them.
int emit_cube_file(FILE* f, const Cube* c);
