// The symbol hash of a string: its bytes, signed, under the multiplier 31.
#include <cstdint>

#include "core/strpool.h"
#include "vm/engine/interp.h"
#include "vm/engine/operands.h"
#include "vm/isa/opcode_names.h"

namespace {

void op_symbol() {
    const int32_t s = pop_int();
    if (!str_valid(s)) {
        push_int(-1);
        return;
    }
    const char* p = str_ptr(s);
    const int32_t n = str_len(s);
    uint32_t h = 0;
    for (int32_t i = 0; i < n; ++i)
        h = h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(p[i])));
    push_int(static_cast<int32_t>(h));
}

}  // namespace

VANTEL_FAMILY_PART(ctp, symbol) { family.add(OP_SYMBOL, op_symbol); }
