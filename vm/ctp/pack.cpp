// The unbalanced reading of a cube: each trit taken as a digit 0, 1, 2.
#include <cstdint>

#include "core/cube.h"
#include "vm/engine/interp.h"
#include "vm/engine/operands.h"
#include "vm/isa/opcode_names.h"

namespace {

void op_ctp_pack() {
    Cube x;
    pop(&x);
    uint32_t n = 0;
    for (int i = 0; i < 24; ++i) n += static_cast<uint32_t>(x.t[i] + 1) * CUBE_POW3[i];
    push_int(static_cast<int32_t>(n));
}

void op_ctp_unpack() { push_int(pop_int()); }

}  // namespace

VANTEL_FAMILY_PART(ctp, pack) {
    family.add(OP_CTP_PACK, op_ctp_pack);
    family.add(OP_CTP_UNPACK, op_ctp_unpack);
}
