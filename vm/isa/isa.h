// The instruction set: opcode numbers 0..945, their English and Korean
// mnemonics, their family, and the six-trit instruction encoding. All tables
// come from vm/isa/opcodes.def and are constant (usable before main runs).
#pragma once
#include <cstdint>

#include "core/cube.h"

inline constexpr int32_t OPCODE_COUNT = 946;       // valid opcodes are 0..945
inline constexpr int32_t CUBE_OPCODE_LIMIT = 729;  // 0..728 fit one instruction cube
// Opcodes by name (OP_MACRO, which runs the opcode popped from the stack, and
// every other): vm/isa/opcode_names.h.

// The 41 opcode families, in the order of the family index.
// A few names a line, laid out by hand.
// clang-format off
#define VANTEL_FAMILIES(X)                                                         \
    X(stack) X(ctrl) X(exc) X(func) X(gen) X(dbg) X(arith) X(trit) X(stat) X(vec)  \
    X(cmp) X(hw) X(mem) X(file) X(db) X(ds) X(ffi) X(pack) X(type) X(io) X(str)    \
    X(fb) X(net) X(buf) X(aud) X(sys) X(tml) X(tls) X(app) X(conc) X(lang) X(nlp)  \
    X(cell) X(ctp) X(dom) X(v729) X(img) X(clip) X(q) X(ntt) X(noop)
// clang-format on

enum class OpFamily : uint8_t {
#define VANTEL_FAMILY_ENUM(tag) tag,
    VANTEL_FAMILIES(VANTEL_FAMILY_ENUM)
#undef VANTEL_FAMILY_ENUM
};
inline constexpr int FAMILY_COUNT = 41;

// Writes the instruction cube of op (0..728) into *dst: trits 0..5 hold three
// base-9 digits d_k = t(2k) + 3 t(2k+1) + 4; every other byte is 0.
Cube* opcode_to_cube(Cube* dst, int32_t op);

// Opcode of an instruction cube's six low trits (each -1..1): 0..728.
inline int32_t cube_to_opcode(int t0, int t1, int t2, int t3, int t4, int t5) {
    return (t5 * 3 + t4 + 4) * 81 + (t3 * 3 + t2 + 4) * 9 + (t1 * 3 + t0 + 4);
}

// Mnemonics; "???" for numbers outside 0..945 (negative ones included) and
// for opcodes without a name of that language. Constant strings.
const char* opcode_name(int32_t op);
const char* opcode_name_kr(int32_t op);

// Family of a valid opcode (0..945), and the short tag of a family.
OpFamily opcode_family(int32_t op);
const char* family_tag(OpFamily f);

// One row of vm/isa/opcodes.def; en or kr is "" when the opcode has no such name.
// The names are held in the rows, not pointed to: a table of pointers is
// rewritten page by page when a position-independent vantelc starts, and
// costs it start-up time though a run rarely reads a name.
struct OpcodeInfo {
    int16_t op;
    char en[23];  // the longest English mnemonic and its NUL
    char kr[31];  // the longest Korean one, in UTF-8
    OpFamily family;
};
// All 946 rows, indexed by opcode number.
extern const OpcodeInfo OPCODE_TABLE[OPCODE_COUNT];
