// Packed text, Hangul codes, instruction encoding and MACRO.
#include "vm/engine/interp.h"
#include "vm/engine/map_index.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

// Runs the opcode whose number is on top of the stack; this is how 729..945,
// which have no instruction cube, are reached.
void op_macro() {
    Cube op;
    pop(&op);
    const int32_t target = cube_to_int(&op);
    const MapTrustFor trust(target);
    exec_nested(target);
}

}  // namespace

VANTEL_FAMILY(ctp) { family.add(OP_MACRO, op_macro); }
