// A cell annotation: the trit hash of a note stamped into the cell's six
// low trits.
#include <cstdint>

#include "core/cube.h"
#include "core/memory.h"
#include "core/trits.h"
#include "vm/engine/interp.h"
#include "vm/engine/operands.h"
#include "vm/isa/opcode_names.h"

namespace {

void op_annotation() {
    Cube note;
    pop(&note);
    const int32_t address = pop_int();
    if (mem_valid(address)) {
        Cube as_int, stamp;
        int_to_cube(&as_int, cube_to_int(&note));
        int_to_cube(&stamp, trit_hash_cube(&as_int));
        mem_note_written(address);
        for (int i = 0; i < 6; ++i) memory[address].t[i] = stamp.t[i];
    }
    push_int(1);
}

}  // namespace

VANTEL_FAMILY_PART(ctp, annotation) { family.add(OP_ANNOTATION, op_annotation); }
