// The decode cache and the peephole pass over a loaded program.
#pragma once
#include <cstdint>

#include "core/cube.h"

// How the fast run loop takes a cube: one dispatch on this covers the cube's
// kind, its layer, its opcode and the fusion of a data cube with the
// instruction after it.
enum RunStep : uint8_t {
    STEP_SKIP,         // text-layer cube, chain data, separator: nothing runs
    STEP_COLD,         // an instruction through exec_opcode
    STEP_DATA,         // a data cube pushed
    STEP_DATA_INT,     // the same, for an integer cube of plain trits worth `value`
    // A data cube and the live instruction after it, run together.
    STEP_DATA_LOAD,
    STEP_DATA_STORE,   // when the stack is not empty; else the cube is pushed
    STEP_DATA_JMP,
    STEP_DATA_JMPIF,
    STEP_DATA_JMPIFN,
    STEP_DATA_CALL,
    STEP_DATA_ADD,     // the data cube a small plain integer (below any string handle)
    STEP_DATA_SUB,     // the same
    STEP_DATA_LT,      // the same
    STEP_DATA_GT,      // the same
    STEP_DATA_EQ,      // the same
    // Instructions the run loop runs itself (their handler is the hot one).
    STEP_NOP,
    STEP_POP,
    STEP_DUP,
    STEP_SWAP,
    STEP_STORE,
    STEP_LOAD,
    STEP_ROT,
    STEP_OVER,
    STEP_INC,
    STEP_DEC,
    STEP_NIP,
    STEP_ADD,
    STEP_SUB,
    STEP_MUL,
    STEP_EQ,
    STEP_NEQ,
    STEP_GT,
    STEP_LT,
    STEP_GTE,
    STEP_LTE,
    STEP_JMP,
    STEP_JMPIF,
    STEP_JMPIFN,
    STEP_CALL,
    STEP_RET,
    STEP_COUNT
};

// One per program cube, so the fast path of the run loop never decodes trits.
struct PrecompEntry {
    int8_t kind;       // copy of the cube's kind byte
    uint8_t text : 1;  // 1 when the layer byte is +1 (a text-layer cube, never run)
    uint8_t step : 7;  // RunStep
    int16_t opcode;    // decoded from trits 0..5 for kind 0 (layer not looked at), else -1
    int32_t value;     // cube_to_int for kind 1, else 0
};
static_assert(sizeof(PrecompEntry) == 8, "a decode-cache entry is 8 bytes");

extern PrecompEntry* precomp;      // prog_len + 1 entries, the last all zero
extern int32_t precomp_ready;      // 1 once precomp matches program

// Frees the previous cache and builds a new one from program/prog_len.
void precompile_program();

// Rewrites removable instruction sequences as NOP in place; the length never
// changes, so jump targets stay valid. Returns length.
int peephole_optimize(Cube* prog, int length);
