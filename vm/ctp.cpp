// Packed text, Hangul codes, instruction encoding and MACRO.
#include "toolchain/runtime/stacks.h"
#include "vm/interp.h"
#include "vm/opcode_names.h"

namespace {

// Runs the opcode whose number is on top of the stack; this is how 729..945,
// which have no instruction cube, are reached.
void op_macro() {
    Cube op;
    pop(&op);
    exec_nested(cube_to_int(&op));
}

}  // namespace

VANTEL_FAMILY(ctp) {
    family.add(OP_MACRO, op_macro);
}
