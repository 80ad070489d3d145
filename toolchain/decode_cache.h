// The decode cache and the peephole pass over a loaded program.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "core/cube.h"
#include "vm/isa/opcode_names.h"

// How the fast run loop takes a cube: one dispatch on this covers the cube's
// kind, its layer, its opcode and the fusion of a data cube with the
// instruction after it. The run loop has one label per step, named from this
// list, so a step without its code does not build.
// A few names a line, laid out by hand.
// clang-format off
#define VANTEL_RUN_STEPS(X)                                                           \
    X(STEP_SKIP)       /* text-layer cube, chain data, separator: nothing runs */     \
    X(STEP_END)        /* the entry past the last cube: the run is over */            \
    X(STEP_COLD)       /* an instruction through exec_opcode */                       \
    X(STEP_DATA)       /* a data cube pushed */                                       \
    X(STEP_DATA_INT)   /* the same, an integer cube of plain trits worth `value` */   \
    VANTEL_OP_STEPS(X)                                                                \
    VANTEL_FUSED_STEP_NAMES(X)

// Instructions the run loop runs itself; the opcodes of each are the rows of
// kOpSteps (decode_cache.cpp).
#define VANTEL_OP_STEPS(X)                                                                          \
    X(STEP_NOP) X(STEP_POP) X(STEP_DUP) X(STEP_SWAP) X(STEP_STORE) X(STEP_LOAD) X(STEP_ROT)          \
    X(STEP_OVER) X(STEP_INC) X(STEP_DEC) X(STEP_NIP) X(STEP_PICK) X(STEP_DUP2) X(STEP_DEPTH)         \
    X(STEP_CLEAR) X(STEP_LOAD_SLOT) X(STEP_STORE_SLOT)                                              \
    X(STEP_ADD) X(STEP_SUB) X(STEP_MUL) X(STEP_DIV) X(STEP_MOD) X(STEP_NEG) X(STEP_MIN) X(STEP_MAX)  \
    X(STEP_SIGN) X(STEP_TRIT_NOT) X(STEP_TRIT_ADD) X(STEP_TRIT_MUL)                                 \
    X(STEP_EQ) X(STEP_NEQ) X(STEP_GT) X(STEP_LT) X(STEP_GTE) X(STEP_LTE) X(STEP_CMP)                \
    X(STEP_NOT) X(STEP_AND) X(STEP_OR) X(STEP_TRUTH) X(STEP_TOFLT)                                  \
    X(STEP_JMP) X(STEP_JMPIF) X(STEP_JMPIFN) X(STEP_JMPIFN2) X(STEP_JMPREL) X(STEP_JMPREL_IF)       \
    X(STEP_JMPREL_IFN) X(STEP_LOOP_CNT) X(STEP_FOR_ITER) X(STEP_JMPIF3) X(STEP_CALL) X(STEP_RET)     \
    X(STEP_STR_NEW) X(STEP_STR_LEN) X(STEP_STR_GETC) X(STEP_STR_CAT) X(STEP_TOSTR) X(STEP_STR_CMP) X(STEP_STR_FIND)  \
    X(STEP_STR_CONTAINS) X(STEP_STR_SLICE) X(STEP_TOINT) X(STEP_HASH_GET) X(STEP_HASH_SET)

// Several cubes run as one step; FUSED_STEPS below gives each its pattern.
#define VANTEL_FUSED_STEP_NAMES(X)                                                                  \
    X(STEP_DATA_LOAD) X(STEP_DATA_STORE)                                                            \
    X(STEP_DATA_LOAD_ADD) X(STEP_DATA_LOAD_SUB) X(STEP_DATA_LOAD_MUL) X(STEP_DATA_LOAD_DIV)         \
    X(STEP_DATA_LOAD_MOD) X(STEP_DATA_LOAD_EQ) X(STEP_DATA_LOAD_NEQ) X(STEP_DATA_LOAD_GT)           \
    X(STEP_DATA_LOAD_LT) X(STEP_DATA_LOAD_GTE) X(STEP_DATA_LOAD_LTE)                                \
    X(STEP_DATA_JMP) X(STEP_DATA_JMPIF) X(STEP_DATA_JMPIFN) X(STEP_DATA_CALL) X(STEP_DATA_PICK)     \
    X(STEP_DATA_PICK_ADD) X(STEP_DATA_PICK_SUB) X(STEP_DATA_PICK_MUL) X(STEP_DATA_PICK_DIV)         \
    X(STEP_DATA_PICK_MOD) X(STEP_DATA_PICK_EQ) X(STEP_DATA_PICK_NEQ) X(STEP_DATA_PICK_GT)           \
    X(STEP_DATA_PICK_LT) X(STEP_DATA_PICK_GTE) X(STEP_DATA_PICK_LTE)                                \
    X(STEP_DATA_ADD) X(STEP_DATA_SUB) X(STEP_DATA_MUL) X(STEP_DATA_DIV) X(STEP_DATA_MOD)            \
    X(STEP_DATA_ADD_LOAD) X(STEP_DATA_ADD_STORE)                                                    \
    X(STEP_DATA_EQ) X(STEP_DATA_NEQ) X(STEP_DATA_GT) X(STEP_DATA_LT) X(STEP_DATA_GTE) X(STEP_DATA_LTE) \
    X(STEP_DATA_EQ_TEST) X(STEP_DATA_NEQ_TEST) X(STEP_DATA_GT_TEST) X(STEP_DATA_LT_TEST)            \
    X(STEP_DATA_GTE_TEST) X(STEP_DATA_LTE_TEST)                                                     \
    X(STEP_DUP_TEST)                                                                                \
    X(STEP_DUP_EQ_TEST) X(STEP_DUP_NEQ_TEST) X(STEP_DUP_GT_TEST) X(STEP_DUP_LT_TEST)                \
    X(STEP_DUP_GTE_TEST) X(STEP_DUP_LTE_TEST)                                                       \
    X(STEP_OVER_ADD) X(STEP_DATA_LOAD_ADD_STORE) X(STEP_DEC_DUP_TEST)                                \
    X(STEP_DATA_LOAD_TEST) X(STEP_DATA_PICK_TEST) X(STEP_COMPARE_TEST)                              \
    X(STEP_DUP_DATA_ADD_LOAD) X(STEP_INC_JMP) X(STEP_DEC_JMP)                                     \
    X(STEP_SWAP_OVER_ADD) X(STEP_SWAP_OVER_SUB) X(STEP_SWAP_OVER_MUL) X(STEP_SWAP_OVER_DIV)         \
    X(STEP_SWAP_OVER_MOD) X(STEP_POP_RET) X(STEP_ADD_RET)
// clang-format on

// A step is one byte of a decode-cache entry: at most 256 steps.
enum RunStep : uint8_t {
#define VANTEL_STEP_NAME(name) name,
    VANTEL_RUN_STEPS(VANTEL_STEP_NAME)
#undef VANTEL_STEP_NAME
        STEP_COUNT
};
static_assert(STEP_COUNT <= 256, "a step fits the byte of PrecompEntry::step");

// The pattern of cubes each fused step replaces, a piece per cube: an opcode
// (a live instruction whose own step is the loop's, or any LOAD or STORE
// right after a data cube, which the run loop fuses by its definition), or
// one of the kinds of data cube below. The cache gives a cube the first row
// whose whole pattern starts there (the longest rows come first), else its
// own step; a jump into the middle of a pattern finds the step of the cube
// it lands on.
namespace fuse {
inline constexpr int16_t ANY_DATA = -1;  // any live data cube
// A data cube the arithmetic and compares take by its value: plain trits
// worth a 32-bit number below every string handle, integer-typed.
inline constexpr int16_t SMALL_DATA = -2;
inline constexpr int16_t JUMP_IF = -3;  // JMPIF or JMPIFN
inline constexpr int MAX_WIDTH = 5;
struct Row {
    RunStep step;
    int width;
    int16_t piece[MAX_WIDTH];
};
}  // namespace fuse

#define VANTEL_FUSED(step, ...)                                                                     \
    fuse::Row {                                                                                     \
        step, static_cast<int>(std::initializer_list<int16_t>{__VA_ARGS__}.size()), { __VA_ARGS__ } \
    }
#define VANTEL_FUSED_COMPARES(REL)                                                                            \
    VANTEL_FUSED(STEP_DUP_##REL##_TEST, OP_DUP, fuse::SMALL_DATA, OP_##REL, fuse::SMALL_DATA, fuse::JUMP_IF), \
        VANTEL_FUSED(STEP_DATA_##REL##_TEST, fuse::SMALL_DATA, OP_##REL, fuse::SMALL_DATA, fuse::JUMP_IF),    \
        VANTEL_FUSED(STEP_DATA_LOAD_##REL, fuse::ANY_DATA, OP_LOAD, OP_##REL),                                \
        VANTEL_FUSED(STEP_DATA_PICK_##REL, fuse::ANY_DATA, OP_PICK, OP_##REL),                                \
        VANTEL_FUSED(STEP_DATA_##REL, fuse::SMALL_DATA, OP_##REL)
#define VANTEL_FUSED_TESTS(REL)                                                                                \
    VANTEL_FUSED(STEP_DATA_LOAD_TEST, fuse::ANY_DATA, OP_LOAD, OP_##REL, fuse::SMALL_DATA, fuse::JUMP_IF),     \
        VANTEL_FUSED(STEP_DATA_PICK_TEST, fuse::ANY_DATA, OP_PICK, OP_##REL, fuse::SMALL_DATA, fuse::JUMP_IF), \
        VANTEL_FUSED(STEP_COMPARE_TEST, OP_##REL, fuse::SMALL_DATA, fuse::JUMP_IF)
inline constexpr fuse::Row FUSED_STEPS[] = {
    // A DUP, a compare of the copy with a constant and a conditional jump
    // on the answer: every loop's bound test. Without the DUP, the compare
    // and the jump; with a cell, or an entry deeper in the stack, instead
    // of the constant, the compare alone; the compare with a constant alone.
    VANTEL_FUSED_COMPARES(EQ),
    VANTEL_FUSED_COMPARES(NEQ),
    VANTEL_FUSED_COMPARES(GT),
    VANTEL_FUSED_COMPARES(LT),
    VANTEL_FUSED_COMPARES(GTE),
    VANTEL_FUSED_COMPARES(LTE),
    // A cell at a constant address as the second operand: a variable in a
    // sum, a product or a quotient.
    VANTEL_FUSED(STEP_DATA_LOAD_ADD, fuse::ANY_DATA, OP_LOAD, OP_ADD),
    VANTEL_FUSED(STEP_DATA_LOAD_SUB, fuse::ANY_DATA, OP_LOAD, OP_SUB),
    VANTEL_FUSED(STEP_DATA_LOAD_MUL, fuse::ANY_DATA, OP_LOAD, OP_MUL),
    VANTEL_FUSED(STEP_DATA_LOAD_DIV, fuse::ANY_DATA, OP_LOAD, OP_DIV),
    VANTEL_FUSED(STEP_DATA_LOAD_MOD, fuse::ANY_DATA, OP_LOAD, OP_MOD),
    // The same with an entry deeper in the stack, copied by PICK: a loop's
    // bound, base or constant kept below its working values.
    VANTEL_FUSED(STEP_DATA_PICK_ADD, fuse::ANY_DATA, OP_PICK, OP_ADD),
    VANTEL_FUSED(STEP_DATA_PICK_SUB, fuse::ANY_DATA, OP_PICK, OP_SUB),
    VANTEL_FUSED(STEP_DATA_PICK_MUL, fuse::ANY_DATA, OP_PICK, OP_MUL),
    VANTEL_FUSED(STEP_DATA_PICK_DIV, fuse::ANY_DATA, OP_PICK, OP_DIV),
    VANTEL_FUSED(STEP_DATA_PICK_MOD, fuse::ANY_DATA, OP_PICK, OP_MOD),
    // A cell increased by the top and stored: the running total of a loop
    // kept in a variable.
    VANTEL_FUSED(STEP_DATA_LOAD_ADD_STORE, fuse::ANY_DATA, OP_LOAD, OP_ADD, fuse::ANY_DATA, OP_STORE),
    // A counter taken down by one and tested, its copy left for the test:
    // the back edge of a loop that counts down to 0.
    VANTEL_FUSED(STEP_DEC_DUP_TEST, OP_DEC, OP_DUP, fuse::SMALL_DATA, fuse::JUMP_IF),
    // The cell at the top plus a constant loaded or stored, as an array's
    // element is reached from its base.
    VANTEL_FUSED(STEP_DATA_ADD_LOAD, fuse::SMALL_DATA, OP_ADD, OP_LOAD),
    VANTEL_FUSED(STEP_DATA_ADD_STORE, fuse::SMALL_DATA, OP_ADD, OP_STORE),
    // A DUP and a conditional jump on the copy.
    VANTEL_FUSED(STEP_DUP_TEST, OP_DUP, fuse::SMALL_DATA, fuse::JUMP_IF),
    // A data cube and the instruction after it.
    VANTEL_FUSED(STEP_DATA_LOAD, fuse::ANY_DATA, OP_LOAD),
    VANTEL_FUSED(STEP_DATA_STORE, fuse::ANY_DATA, OP_STORE),
    // A jump's or a call's target here and in the tests above is a small
    // integer, as a label is: the loop leaves it above the stack as a value.
    VANTEL_FUSED(STEP_DATA_JMP, fuse::SMALL_DATA, OP_JMP),
    VANTEL_FUSED(STEP_DATA_JMPIF, fuse::SMALL_DATA, OP_JMPIF),
    VANTEL_FUSED(STEP_DATA_JMPIFN, fuse::SMALL_DATA, OP_JMPIFN),
    VANTEL_FUSED(STEP_DATA_CALL, fuse::SMALL_DATA, OP_CALL),
    VANTEL_FUSED(STEP_DATA_PICK, fuse::ANY_DATA, OP_PICK),
    VANTEL_FUSED(STEP_DATA_ADD, fuse::SMALL_DATA, OP_ADD),
    VANTEL_FUSED(STEP_DATA_SUB, fuse::SMALL_DATA, OP_SUB),
    VANTEL_FUSED(STEP_DATA_MUL, fuse::SMALL_DATA, OP_MUL),
    VANTEL_FUSED(STEP_DATA_DIV, fuse::SMALL_DATA, OP_DIV),
    VANTEL_FUSED(STEP_DATA_MOD, fuse::SMALL_DATA, OP_MOD),
    // The running sum of an accumulating loop.
    VANTEL_FUSED(STEP_OVER_ADD, OP_OVER, OP_ADD),
    // A compare of the top with a cell, with an entry deeper in the stack or
    // with the entry below it, and the conditional jump on the answer: the
    // tests of loops whose bounds and cursors live in cells or down the
    // stack. One step for each of the three: the compare is the opcode's.
    VANTEL_FUSED_TESTS(EQ),
    VANTEL_FUSED_TESTS(NEQ),
    VANTEL_FUSED_TESTS(GT),
    VANTEL_FUSED_TESTS(LT),
    VANTEL_FUSED_TESTS(GTE),
    VANTEL_FUSED_TESTS(LTE),
    // An array's element read at an index kept for later: the index copied,
    // the base added and the cell loaded.
    VANTEL_FUSED(STEP_DUP_DATA_ADD_LOAD, OP_DUP, fuse::SMALL_DATA, OP_ADD, OP_LOAD),
    // The counter moved on and the jump back to the loop's test.
    VANTEL_FUSED(STEP_INC_JMP, OP_INC, fuse::SMALL_DATA, OP_JMP),
    VANTEL_FUSED(STEP_DEC_JMP, OP_DEC, fuse::SMALL_DATA, OP_JMP),
    // The second entry taken by the top with the top kept beneath the
    // answer (SWAP, OVER and the rule): a remainder or a quotient by a
    // divisor that is used again.
    VANTEL_FUSED(STEP_SWAP_OVER_ADD, OP_SWAP, OP_OVER, OP_ADD),
    VANTEL_FUSED(STEP_SWAP_OVER_SUB, OP_SWAP, OP_OVER, OP_SUB),
    VANTEL_FUSED(STEP_SWAP_OVER_MUL, OP_SWAP, OP_OVER, OP_MUL),
    VANTEL_FUSED(STEP_SWAP_OVER_DIV, OP_SWAP, OP_OVER, OP_DIV),
    VANTEL_FUSED(STEP_SWAP_OVER_MOD, OP_SWAP, OP_OVER, OP_MOD),
    // The last instruction of a routine and its return: a value dropped or
    // the answer summed.
    VANTEL_FUSED(STEP_POP_RET, OP_POP, OP_RET),
    VANTEL_FUSED(STEP_ADD_RET, OP_ADD, OP_RET),
};
#undef VANTEL_FUSED_TESTS
#undef VANTEL_FUSED_COMPARES
#undef VANTEL_FUSED

// How many cubes a step takes: its row's pattern, or 1.
constexpr int step_width(RunStep s) {
    for (const fuse::Row& row : FUSED_STEPS)
        if (row.step == s) return row.width;
    return 1;
}

// One per program cube, so the fast path of the run loop never decodes trits.
// A text-layer cube (layer byte +1) never runs: its step is STEP_SKIP, the
// step of every cube that does nothing, and no instruction or data cube
// that runs has that step.
struct PrecompEntry {
    int8_t kind;     // copy of the cube's kind byte
    RunStep step;    // the whole byte: see RunStep for its limit
    int16_t opcode;  // decoded from trits 0..5 for kind 0 (layer not looked at), else -1
    int32_t value;   // cube_to_int for kind 1, else 0
};
static_assert(sizeof(PrecompEntry) == 8, "a decode-cache entry is 8 bytes");

extern PrecompEntry* precomp;  // prog_len + 1 entries, the last STEP_END and otherwise zero
extern int32_t precomp_ready;  // 1 once precomp matches program

// The step an instruction of op takes on its own: its own code in the run
// loop, or STEP_COLD (through exec_opcode).
RunStep instruction_step(int32_t op);

// Frees the previous cache and builds a new one from program/prog_len.
void precompile_program();

// Rewrites removable instruction sequences as NOP in place; the length never
// changes, so jump targets stay valid. Returns length.
int peephole_optimize(Cube* prog, int length);
