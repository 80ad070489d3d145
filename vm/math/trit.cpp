// Trit logic, shifts and rotation, and the conversions between a cube and a
// run of 24 cells. These opcodes treat a cube as a word of trits, not as a
// number (USHR and POPCOUNT excepted: they work on the 32-bit value).
#include "core/memory.h"
#include "vm/engine/hot_ops.h"
#include "vm/engine/interp.h"
#include "vm/engine/operands.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

// A result cube of integer tags with all trits zero.
Cube integer_zero() {
    Cube c{};
    c.type = 1;
    c.kind = 1;
    return c;
}

template <int8_t (*F)(int8_t, int8_t)>
void per_trit() {
    Cube b, a;
    pop(&b);
    pop(&a);
    Cube r = integer_zero();
    for (int i = 0; i < 24; ++i) r.t[i] = F(a.t[i], b.t[i]);
    push(&r);
}

int8_t trit_min(int8_t x, int8_t y) { return x < y ? x : y; }
int8_t trit_max(int8_t x, int8_t y) { return x > y ? x : y; }

void op_trit_xor() {
    Cube b, a, r;
    pop(&b);
    pop(&a);
    push(trit_xor(&r, &a, &b));
}

// Shift distance: 1..23 moves the trits, anything else leaves them in place.
int shift_places(const Cube* n) {
    const int32_t k = cube_to_int(n);
    return k >= 1 && k <= 23 ? k : 0;
}

void op_tshl() {
    Cube n, a;
    pop(&n);
    pop(&a);
    const int k = shift_places(&n);
    Cube r = integer_zero();
    for (int i = 0; i + k < 24; ++i) r.t[i + k] = a.t[i];
    push(&r);
}

void op_tshr() {
    Cube n, a;
    pop(&n);
    pop(&a);
    const int k = shift_places(&n);
    Cube r = integer_zero();
    for (int i = 0; i + k < 24; ++i) r.t[i] = a.t[i + k];
    push(&r);
}

void op_ushr() {
    Cube n, a;
    pop(&n);
    pop(&a);
    int32_t v = cube_to_int(&a);
    const int32_t times = cube_to_int(&n);
    for (int32_t i = 0; i < times && i < 24; ++i) v /= 3;
    push_int(v);
}

void op_rot_bits() {
    Cube n, a;
    pop(&n);
    pop(&a);
    int k = static_cast<int>(cube_to_int(&n) % 24);
    if (k < 0) k += 24;
    Cube r = a;  // tag bytes copied
    for (int i = 0; i < 24; ++i) r.t[(i + k) % 24] = a.t[i];
    push(&r);
}

void op_popcount() {
    Cube a;
    pop(&a);
    push_int(__builtin_popcount(static_cast<uint32_t>(cube_to_int(&a))));
}

// ---- trits <-> 24 cells -------------------------------------------------------

void op_trit_enc() {
    Cube caddr, a, cell;
    pop(&caddr);
    pop(&a);
    const int64_t base = cube_to_int(&caddr);
    for (int i = 0; i < 24; ++i) {
        const int64_t at = base + i;
        if (at >= MEM_MAX) break;
        if (at < 0) continue;  // before the cell memory: nothing is written
        *mem_at(at) = *int_to_cube(&cell, a.t[i]);
    }
    push_int(24);
}

int8_t sign_of_value(int32_t v) { return static_cast<int8_t>(v > 0 ? 1 : (v < 0 ? -1 : 0)); }

void op_trit_dec() {
    Cube caddr;
    pop(&caddr);
    const int64_t base = cube_to_int(&caddr);
    Cube r = integer_zero();
    for (int i = 0; i < 24; ++i) {
        const int64_t at = base + i;
        if (at >= MEM_MAX) break;
        if (at < 0) continue;  // trit stays 0
        r.t[i] = sign_of_value(cube_to_int(mem_at(at)));
    }
    push(&r);
}

// ---- trit arithmetic entry points ---------------------------------------------

// Over all 27 bytes, tag bytes included.
template <int8_t (*F)(int8_t, int8_t)>
void per_byte() {
    Cube b, a, r;
    pop(&b);
    pop(&a);
    const int8_t* x = reinterpret_cast<const int8_t*>(&a);
    const int8_t* y = reinterpret_cast<const int8_t*>(&b);
    int8_t* out = reinterpret_cast<int8_t*>(&r);
    for (size_t i = 0; i < sizeof(Cube); ++i) out[i] = F(x[i], y[i]);
    push(&r);
}

int8_t byte_consensus(int8_t x, int8_t y) { return x == y ? x : 0; }

}  // namespace

VANTEL_FAMILY(trit) {
    family.add(OP_TRIT_AND, per_trit<trit_min>);
    family.add(OP_TRIT_OR, per_trit<trit_max>);
    family.add(OP_TRIT_XOR, op_trit_xor);
    family.add(OP_TRIT_NOT, hot::on_sp<hot::op_trit_not>);
    family.add(OP_TSHL, op_tshl);
    family.add(OP_TSHR, op_tshr);
    family.add(OP_USHR, op_ushr);
    family.add(OP_ROT_BITS, op_rot_bits);
    family.add(OP_POPCOUNT, op_popcount);
    family.add(OP_TRIT_AND_V2, per_trit<trit_min>);
    family.add(OP_TRIT_OR_V2, per_trit<trit_max>);
    family.add(OP_TRIT_XOR_V2, op_trit_xor);
    family.add(OP_TRIT_NOT_V2, hot::on_sp<hot::op_trit_not>);
    family.add(OP_TSHL_V2, op_tshl);
    family.add(OP_TSHR_V2, op_tshr);
    family.add(OP_TRIT_ENC, op_trit_enc);
    family.add(OP_TRIT_DEC, op_trit_dec);
    family.add(OP_TRIT_ADD, hot::on_sp<hot::op_trit_add>);
    family.add(OP_TRIT_MUL, hot::on_sp<hot::op_trit_mul>);
    family.add(OP_TRIT_NEG, hot::on_sp<hot::op_neg>);
    family.add(OP_TRIT_AND2, per_byte<trit_min>);
    family.add(OP_TRIT_OR2, per_byte<trit_max>);
    family.add(OP_TRIT_CONS, per_byte<byte_consensus>);
}
