// Every opcode by name, generated from vm/isa/opcodes.def: OP_PUSH is 2, and the
// row of vm/isa/opcodes.def holding OP_PUSH leads to the family file that runs it.
#pragma once
#include <cstdint>

enum Opcode : int32_t {
#define OPCODE(num, id, en, kr, fam) id = num,
#include "vm/isa/opcodes.def"
#undef OPCODE
};
