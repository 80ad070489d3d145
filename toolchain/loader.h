// Program loader: KELU text or KELUB binary into `program`, with the
// three-layer filter, then a fresh decode cache.
#pragma once
#include <cstdint>

#include "core/cube.h"

// Why the last load_kelu gave what it gave, so the launcher can tell a damaged
// or missing program (exit 1) from an empty one (exit 0).
enum KeluStatus {
    KELU_OK = 0,
    KELU_OPEN_FAILED = 1,
    KELU_DAMAGED = 2,    // truncated KELUB header or body
    KELU_TOO_LARGE = 3,  // more cubes than the program array holds
    KELU_NO_PROGRAM = 4  // the program array could not be mapped
};
extern int kelu_last_status;

// Loads path into `program`; returns the number of cubes loaded (also left in
// `prog_len`), 0 on any error. The first four bytes choose the form.
int load_kelu(const char* path);

// The three-layer filter on one complete cube: 1 when it is dropped; a kept
// cube has its layer byte cleared.
int three_layer_drop(Cube* c);

// Decodes the 7-byte KELUB form of one cube.
void kelub_decode_cube(const uint8_t in[7], Cube* out);
