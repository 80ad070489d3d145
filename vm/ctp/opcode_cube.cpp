// The instruction cube of an opcode number, as the assembler writes it.
#include <cstdint>

#include "core/cube.h"
#include "vm/engine/interp.h"
#include "vm/engine/operands.h"
#include "vm/isa/isa.h"
#include "vm/isa/opcode_names.h"

namespace {

void op_isa_encode() {
    const int32_t op = pop_int();
    if (op < 0 || op >= CUBE_OPCODE_LIMIT) {
        push_int(-1);
        return;
    }
    Cube c;
    push(opcode_to_cube(&c, op));
}

}  // namespace

VANTEL_FAMILY_PART(ctp, opcode_cube) { family.add(OP_ISA_ENCODE, op_isa_encode); }
