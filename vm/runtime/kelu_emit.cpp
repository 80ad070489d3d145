/*
 * Turns the 27 bytes of a cube into letters plus a closing U and writes all 28 to a stream.
 */
#include "vm/runtime/kelu_emit.h"

void kelu_cube_letters(const Cube* c, char out[28]) {
    const int8_t* b = reinterpret_cast<const int8_t*>(c);
    for (int i = 0; i < 27; ++i) out[i] = kelu_letter(b[i]);
    out[27] = 'U';
}

int emit_cube_file(FILE* f, const Cube* c) {
    char letters[28];
    kelu_cube_letters(c, letters);
    return fwrite(letters, 1, sizeof letters, f) == sizeof letters ? 0 : -1;
}
