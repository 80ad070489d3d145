// Comparisons and three-valued logic. Truth is balanced: 1 true, -1 false,
// 0 unknown. The six ordering comparisons understand strings, TFloats and
// integers; CMP and the logic opcodes read only trits.
#include <cstring>

#include "core/strpool.h"
#include "vm/arith/arith.h"
#include "vm/engine/hot_ops.h"
#include "vm/engine/interp.h"
#include "vm/engine/operands.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

// Three-way order of two live strings: bytes compared unsigned over the
// common length, then the shorter one is the smaller.
int string_order(int32_t a, int32_t b) {
    const int32_t la = str_len(a);
    const int32_t lb = str_len(b);
    const int c = std::memcmp(str_ptr(a), str_ptr(b), static_cast<size_t>(la < lb ? la : lb));
    if (c != 0) return c < 0 ? -1 : 1;
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

using hot::holds;
using hot::Rel;

const Cube kTrue = [] {
    Cube c;
    int_to_cube(&c, 1);
    return c;
}();
const Cube kFalse = [] {
    Cube c;
    int_to_cube(&c, -1);
    return c;
}();

}  // namespace

// The whole of an ordering comparison; hot::op_compare takes the common
// integer cases in place and leaves the rest to this.
template <Rel R>
void hot::compare_general() {
    // In place: a float against a float or an integer, unless both are live strings.
    TFloatValue x, y;
    if (sp >= 2 && (is_float_typed(&stack[sp - 1]) || is_float_typed(&stack[sp - 2])) &&
        !(str_valid(cube_to_int(&stack[sp - 2])) && str_valid(cube_to_int(&stack[sp - 1]))) &&
        float_operand_value(&stack[sp - 2], &x) && float_operand_value(&stack[sp - 1], &y)) {
        cube_copy(&stack[sp - 2], holds<R>(tfloat_value_compare(x, y), 0) ? &kTrue : &kFalse);
        --sp;
        return;
    }
    Cube b, a;
    pop(&b);
    pop(&a);
    const int32_t va = cube_to_int(&a);
    const int32_t vb = cube_to_int(&b);
    const bool floats = is_float_typed(&a) || is_float_typed(&b);
    bool result;
    if (str_valid(va) && str_valid(vb)) {
        result = holds<R>(string_order(va, vb), 0);
    } else if (floats) {
        result = holds<R>(cube_as_double(&a), cube_as_double(&b));
    } else {
        result = holds<R>(va, vb);
    }
    push_int(result ? 1 : -1);
}

template void hot::compare_general<Rel::EQ>();
template void hot::compare_general<Rel::NEQ>();
template void hot::compare_general<Rel::GT>();
template void hot::compare_general<Rel::LT>();
template void hot::compare_general<Rel::GTE>();
template void hot::compare_general<Rel::LTE>();

VANTEL_FAMILY(cmp) {
    family.add(OP_EQ, hot::on_sp<hot::op_compare<Rel::EQ>>);
    family.add(OP_NEQ, hot::on_sp<hot::op_compare<Rel::NEQ>>);
    family.add(OP_GT, hot::on_sp<hot::op_compare<Rel::GT>>);
    family.add(OP_LT, hot::on_sp<hot::op_compare<Rel::LT>>);
    family.add(OP_NOT, hot::on_sp<hot::op_not>);
    family.add(OP_AND, hot::on_sp<hot::op_and_or<-1>>);
    family.add(OP_CMP, hot::on_sp<hot::op_cmp>);
    family.add(OP_TRUE, hot::on_sp<hot::op_truth<1>>);
    family.add(OP_FALSE, hot::on_sp<hot::op_truth<-1>>);
    family.add(OP_UNKNOWN, hot::on_sp<hot::op_truth<0>>);
    family.add(OP_OR, hot::on_sp<hot::op_and_or<1>>);
    family.add(OP_GTE, hot::on_sp<hot::op_compare<Rel::GTE>>);
    family.add(OP_LTE, hot::on_sp<hot::op_compare<Rel::LTE>>);
}
