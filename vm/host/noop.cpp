// Video stubs and unnamed numbers: all of them do nothing.
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"

VANTEL_FAMILY(noop) {
    family.add(OP_NOOP_729, op_noop);
    family.add_range(OP_VID_FRAME, OP_VID_SAVE, op_noop);
    family.add_range(OP_NOOP_808, OP_NOOP_809, op_noop);
    family.add_range(OP_NOOP_816, OP_NOOP_819, op_noop);
    family.add_range(OP_NOOP_846, OP_NOOP_849, op_noop);
}
