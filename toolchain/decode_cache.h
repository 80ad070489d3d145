// The decode cache and the peephole pass over a loaded program.
#pragma once
#include <cstdint>

#include "core/cube.h"

// How the fast run loop takes a cube: one dispatch on this covers the cube's
// kind, its layer, its opcode and the fusion of a data cube with the
// instruction after it. The run loop has one label per step, named from this
// list, so a step without its code does not build.
#define VANTEL_RUN_STEPS(X)                                                           \
    X(STEP_SKIP)       /* text-layer cube, chain data, separator: nothing runs */     \
    X(STEP_END)        /* the entry past the last cube: the run is over */            \
    X(STEP_COLD)       /* an instruction through exec_opcode */                       \
    X(STEP_DATA)       /* a data cube pushed */                                       \
    X(STEP_DATA_INT)   /* the same, an integer cube of plain trits worth `value` */   \
    /* A data cube and the live instruction after it, run together. */                \
    X(STEP_DATA_LOAD)                                                                 \
    X(STEP_DATA_STORE) /* when the stack is not empty; else the cube is pushed */     \
    /* STEP_DATA_LOAD with an instruction after it that takes the cell as its */      \
    /* second operand: a variable in a sum, a product or a test. */                   \
    X(STEP_DATA_LOAD_ADD)                                                             \
    X(STEP_DATA_LOAD_SUB)                                                             \
    X(STEP_DATA_LOAD_MUL)                                                             \
    X(STEP_DATA_LOAD_DIV)                                                             \
    X(STEP_DATA_LOAD_MOD)                                                             \
    X(STEP_DATA_LOAD_LT)                                                              \
    X(STEP_DATA_LOAD_GT)                                                              \
    X(STEP_DATA_LOAD_EQ)                                                              \
    X(STEP_DATA_JMP)                                                                  \
    X(STEP_DATA_JMPIF)                                                                \
    X(STEP_DATA_JMPIFN)                                                               \
    X(STEP_DATA_CALL)                                                                 \
    X(STEP_DATA_ADD)   /* the data cube a small plain integer (below any string) */   \
    X(STEP_DATA_SUB)   /* the same */                                                 \
    X(STEP_DATA_DIV)   /* the same: a divisor such as 2 or 10 */                      \
    X(STEP_DATA_MOD)   /* the same */                                                 \
    /* STEP_DATA_ADD with a LOAD or STORE after it: the cell at the top plus a */     \
    /* constant, as an array's element is reached from its base. */                   \
    X(STEP_DATA_ADD_LOAD)                                                             \
    X(STEP_DATA_ADD_STORE)                                                            \
    X(STEP_DATA_LT)    /* the same */                                                 \
    X(STEP_DATA_GT)    /* the same */                                                 \
    X(STEP_DATA_EQ)    /* the same */                                                 \
    /* The three above when a target and a conditional jump follow: the answer */     \
    /* is tested at once. */                                                          \
    X(STEP_DATA_LT_TEST)                                                              \
    X(STEP_DATA_GT_TEST)                                                              \
    X(STEP_DATA_EQ_TEST)                                                              \
    /* Instructions the run loop runs itself (their handler is the hot one). */       \
    X(STEP_NOP)                                                                       \
    X(STEP_POP)                                                                       \
    X(STEP_DUP)                                                                       \
    X(STEP_DUP_TEST)   /* DUP, a target, a conditional jump: the top tested */        \
    /* DUP then one of the STEP_DATA_*_TEST: the top compared with a constant */      \
    /* and a jump on the answer, the top kept (every loop's bound test). */          \
    X(STEP_DUP_LT_TEST)                                                               \
    X(STEP_DUP_GT_TEST)                                                               \
    X(STEP_DUP_EQ_TEST)                                                               \
    X(STEP_SWAP)                                                                      \
    X(STEP_STORE)                                                                     \
    X(STEP_LOAD)                                                                      \
    X(STEP_ROT)                                                                       \
    X(STEP_OVER)                                                                      \
    X(STEP_OVER_ADD)   /* OVER then ADD: the running sum of an accumulating loop */   \
    X(STEP_INC)                                                                       \
    X(STEP_DEC)                                                                       \
    X(STEP_NIP)                                                                       \
    X(STEP_ADD)                                                                       \
    X(STEP_SUB)                                                                       \
    X(STEP_MUL)                                                                       \
    X(STEP_DIV)                                                                       \
    X(STEP_MOD)                                                                       \
    X(STEP_EQ)                                                                        \
    X(STEP_NEQ)                                                                       \
    X(STEP_GT)                                                                        \
    X(STEP_LT)                                                                        \
    X(STEP_GTE)                                                                       \
    X(STEP_LTE)                                                                       \
    X(STEP_JMP)                                                                       \
    X(STEP_JMPIF)                                                                     \
    X(STEP_JMPIFN)                                                                    \
    X(STEP_CALL)                                                                      \
    X(STEP_RET)

enum RunStep : uint8_t {
#define VANTEL_STEP_NAME(name) name,
    VANTEL_RUN_STEPS(VANTEL_STEP_NAME)
#undef VANTEL_STEP_NAME
    STEP_COUNT
};
static_assert(STEP_COUNT <= 128, "a step fits the seven bits of PrecompEntry::step");

// One per program cube, so the fast path of the run loop never decodes trits.
struct PrecompEntry {
    int8_t kind;       // copy of the cube's kind byte
    uint8_t text : 1;  // 1 when the layer byte is +1 (a text-layer cube, never run)
    uint8_t step : 7;  // RunStep
    int16_t opcode;    // decoded from trits 0..5 for kind 0 (layer not looked at), else -1
    int32_t value;     // cube_to_int for kind 1, else 0
};
static_assert(sizeof(PrecompEntry) == 8, "a decode-cache entry is 8 bytes");

extern PrecompEntry* precomp;      // prog_len + 1 entries, the last STEP_END and otherwise zero
extern int32_t precomp_ready;      // 1 once precomp matches program

// The step an instruction of op takes on its own: its own code in the run
// loop, or STEP_COLD (through exec_opcode).
RunStep instruction_step(int32_t op);

// Frees the previous cache and builds a new one from program/prog_len.
void precompile_program();

// Rewrites removable instruction sequences as NOP in place; the length never
// changes, so jump targets stay valid. Returns length.
int peephole_optimize(Cube* prog, int length);
