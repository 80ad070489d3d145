// The two-cell proxy record, taken from the top of the heap.
#include <cstdint>

#include "core/cube.h"
#include "core/memory.h"
#include "vm/engine/interp.h"
#include "vm/engine/operands.h"
#include "vm/isa/opcode_names.h"

namespace {

void op_js_proxy() {
    Cube x, y;
    pop(&x);
    pop(&y);
    const int32_t t = heap_take(2);
    if (t != 0) {
        cell_store(t, y);
        cell_store(static_cast<int64_t>(t) - 1, x);
    }
    push_int(t);
}

}  // namespace

VANTEL_FAMILY_PART(ctp, proxy) { family.add(OP_JS_PROXY, op_js_proxy); }
