// Types, generics, casts and the hardware-description operations that read
// and write cells.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/memory.h"
#include "core/strpool.h"
#include "vm/arith/arith.h"
#include "vm/engine/hot_ops.h"
#include "vm/engine/interp.h"
#include "vm/engine/operands.h"
#include "vm/engine/str_values.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

// Handlers here take their operands from the shared data stack, last pushed first, and push an
// answer back. They work on a cube's type and layer bytes, on cells in memory, or on conversions
// between numbers, strings and floats. Yes-or-no results are 1 and -1, not 1 and 0. A cube carries
// no proof that it is a string: the conversions ask str_valid whether its integer reading names a
// live pool handle. The table at the end ties each opcode to its handler.
inline int32_t wrap_add(int32_t a, int32_t b) {
    // Unsigned addition wraps modulo 2^32, where signed overflow would be undefined: 2147483647 +
    // 1 gives -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Pushes a new pool string (handle 0 when the pool refuses it).
void push_string(const char* s, int32_t len) {
    const int32_t handle = str_new(s, len);
    push_int(handle < 0 ? 0 : handle);
}

// ---- type bytes -----------------------------------------------------------

void op_generic() {  // GENERIC and COERCE
    Cube t, v;
    pop(&t);
    pop(&v);
    // Only the low eight bits survive, as a signed byte: 200 is stored as -56, and a later
    // INSTANCE_OF must ask for -56 to match.
    v.type = static_cast<int8_t>(cube_to_int(&t) & 0xFF);
    push(&v);
}

void op_typevar() { push_int(0); }

void op_constraint() {
    Cube chi, clo, cv;
    pop(&chi);
    pop(&clo);
    pop(&cv);
    int32_t v = cube_to_int(&cv);
    const int32_t lo = cube_to_int(&clo);
    const int32_t hi = cube_to_int(&chi);
    // The upper bound is applied last, so it wins when the bounds are crossed: 5 with lo = 10 and
    // hi = 3 becomes 10, then 3.
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    push_int(v);
}

void op_instance_of() {
    Cube t, v;
    pop(&t);
    pop(&v);
    push_int(v.type == cube_to_int(&t) ? 1 : -1);
}

void op_newtype() {
    Cube v;
    pop(&v);
    v.layer = v.type;
    push(&v);
}

void op_cast_check() {
    Cube ct, v;
    pop(&ct);
    pop(&v);
    const int32_t t = cube_to_int(&ct);
    // 1 means the types agree or a type 1 value meets target 0; the reverse, type 0 against target
    // 1, gives -1; other pairs stay at 0.
    int32_t r = 0;
    if (v.type == t) r = 1;
    else if (t == 0 && v.type == 1) r = 1;
    else if (t == 1 && v.type == 0) r = -1;
    push_int(r);
}

// Compares the integer readings of the two cubes; their own type bytes play no part.
void op_values_equal() {  // TYPE_EQ and SUBTYPE
    Cube b, a;
    pop(&b);
    pop(&a);
    push_int(cube_to_int(&a) == cube_to_int(&b) ? 1 : -1);
}

void op_typeof() {
    Cube v;
    pop(&v);
    push_int(v.type);
}

// Unlike INSTANCE_OF, this leaves the value on the stack beneath the answer.
void op_narrow() {
    Cube t, v;
    pop(&t);
    pop(&v);
    push(&v);
    push_int(v.type == cube_to_int(&t) ? 1 : -1);
}

void op_widen() {
    Cube a, v;
    pop(&a);
    pop(&v);
    push(&v);
}

// 0 stands for an open type, the value TYPEVAR pushes, and yields to the other side: 0 with 7
// gives 7, 7 with 7 gives 7, 3 with 7 gives -1.
void op_unify() {
    Cube cb, ca;
    pop(&cb);
    pop(&ca);
    const int32_t a = cube_to_int(&ca);
    const int32_t b = cube_to_int(&cb);
    if (a == 0) push_int(b);
    else if (b == 0 || a == b) push_int(a);
    else push_int(-1);
}

void op_type_sum() {  // TC_INST and HKT
    Cube b, a;
    pop(&b);
    pop(&a);
    push_int(wrap_add(cube_to_int(&a), cube_to_int(&b)));
}

// ---- cells ------------------------------------------------------------------

void op_hdl_force() {
    Cube v, address;
    pop(&v);
    pop(&address);
    const int64_t at = cube_to_int(&address);
    // The whole cube is stored, type and layer included. An address outside memory drops the
    // write, and 1 is pushed either way.
    if (mem_valid(at)) *mem_at(at) = v;
    push_int(1);
}

void op_hdl_systask() {
    Cube code;
    pop(&code);
    switch (cube_to_int(&code)) {
        case 3: push_int(static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr)))); break;
        case 2: push_int(1); break;
        default: push_int(0); break;
    }
}

// Copy of the cell at a 64-bit address, integer 0 outside memory.
void push_cell_or_zero(int64_t at) {
    if (mem_valid(at)) {
        const Cube cell = *mem_at(at);
        push(&cell);
    } else {
        push_int(0);
    }
}

void op_hdl_inout() {
    Cube address;
    pop(&address);
    push_cell_or_zero(cube_to_int(&address));
}

void op_hdl_casex() {
    Cube pattern, v;
    pop(&pattern);
    pop(&v);
    // The match runs over the bytes of the whole cube, not just its trits. A zero byte in the
    // pattern accepts anything, while a non-zero byte needs the same byte in the value.
    const int8_t* p = reinterpret_cast<const int8_t*>(&pattern);
    const int8_t* x = reinterpret_cast<const int8_t*>(&v);
    for (size_t i = 0; i < sizeof(Cube); ++i) {
        if (p[i] != 0 && p[i] != x[i]) {
            push_int(-1);
            return;
        }
    }
    push_int(1);
}

void op_hdl_defparam() {
    Cube v, key, base;
    pop(&v);
    pop(&key);
    pop(&base);
    // Widened before adding, so a sum past int32 fails mem_valid instead of wrapping onto some
    // valid cell.
    const int64_t at = static_cast<int64_t>(cube_to_int(&base)) + cube_to_int(&key);
    if (mem_valid(at)) *mem_at(at) = v;
    push_int(1);
}

void op_hdl_genfor() {
    Cube body, cstep, cend, cstart;
    pop(&body);
    pop(&cstep);
    pop(&cend);
    pop(&cstart);
    const int64_t step = cube_to_int(&cstep);
    const int64_t end = cube_to_int(&cend);
    const int64_t start = cube_to_int(&cstart);
    // Rounds the division up to count the passes of a loop that excludes its end: 0 to 10 by 3
    // gives 12 / 3 = 4 (0, 3, 6, 9), and 10 to 0 by -3 also gives 4. A zero step or a step
    // pointing away from the end leaves 0.
    int64_t count = 0;
    if (step > 0 && start < end) count = (end - start + step - 1) / step;
    else if (step < 0 && start > end) count = (start - end - step - 1) / -step;
    push_int(static_cast<int32_t>(count));
}

void op_sv_class() {
    Cube v, address;
    pop(&v);
    pop(&address);
    const int32_t at = cube_to_int(&address);
    // Stores the integer reading encoded afresh, so the type and layer of the popped cube are not
    // carried over as HDL_FORCE does.
    if (mem_valid(at)) int_to_cube(mem_at(at), cube_to_int(&v));
    push_int(at);
}

void op_type_fam() {
    Cube key, base;
    pop(&key);
    pop(&base);
    push_cell_or_zero(static_cast<int64_t>(cube_to_int(&base)) + cube_to_int(&key));
}

// ---- casts -------------------------------------------------------------------

void op_cast() {
    Cube t, v;
    pop(&t);
    pop(&v);
    switch (cube_to_int(&t)) {
        case 1: push_int(cube_to_int(&v)); break;
        case 2: {
            // The longest int32 text, -2147483648, takes 11 characters plus the terminator, so n
            // is the full length.
            char text[16];
            const int n = std::snprintf(text, sizeof text, "%d", cube_to_int(&v));
            push_string(text, n);
            break;
        }
        default: push(&v); break;
    }
}

}  // namespace

void str_ops::op_toint() {
    Cube v;
    pop(&v);
    const int32_t handle = cube_to_int(&v);
    if (!str_valid(handle)) {
        // Only the type byte changes here; the trits stay as they were.
        v.type = 1;
        push(&v);
        return;
    }
    int32_t n;
    if (str_value::integer(handle, &n)) {
        push_int(n);
        return;
    }
    Cube f;  // read with '.' whatever the locale
    push(tfloat_from_double(&f, strtod_l(str_ptr(handle), nullptr, c_numeric_locale())));
}

// TOFLT of a top that is no float and has trit bytes other than -1, 0, 1
// (hot::op_toflt takes the rest).
void hot::toflt_general() {
    Cube& top = stack[sp - 1];
    // d is the index of the highest non-zero trit, or 0 when all are zero.
    int d = 0;
    for (int i = 23; i >= 0; --i) {
        if (top.t[i] != 0) {
            d = i;
            break;
        }
    }
    Cube f = top;
    if (d > 17) {
        // Too wide for the mantissa: the lowest trits are dropped and the shift becomes the
        // exponent. With d = 20 the shift is 3, so trit 3 moves to place 0 and trit 20 to place
        // 17.
        const int shift = d - 17;
        for (int i = 0; i < TFLOAT_MANT_TRITS; ++i) f.t[i] = top.t[i + shift];
        int_to_trits_at(shift, f.t, TFLOAT_MANT_TRITS, 6);
    } else {
        for (int i = TFLOAT_MANT_TRITS; i < 24; ++i) f.t[i] = 0;
    }
    f.type = 2;
    tfloat_normalize(&f);
    top = f;
}

namespace {}  // namespace

int32_t str_value::text(int32_t v) {
    if (str_valid(v)) return v;
    // The digits end a buffer the pool may read STR_SMALL_MAX bytes of from
    // wherever they begin.
    static_assert(TEXT_MAX_BYTES <= STR_SMALL_MAX, "a number's text is a small string");
    char text[TEXT_MAX_BYTES + STR_SMALL_MAX];
    char* const end = text + TEXT_MAX_BYTES;
    // The digits are laid down so that they finish at end, which makes the length end - begin; -42
    // starts three bytes before it.
    const char* begin = int32_decimal_before(end, v);
    const int32_t handle = str_new_small(begin, static_cast<int32_t>(end - begin), true);  // digits and a sign
    return handle < 0 ? 0 : handle;  // as push_string leaves a refusal
}

void str_ops::op_tostr() {
    Cube v;
    pop(&v);
    // Floats are sorted out first, since a float's integer reading could happen to equal a live
    // handle.
    if (!is_float_typed(&v)) {
        // A live string is pushed back as it was, bytes and all.
        const int32_t i = cube_to_int(&v);
        if (str_valid(i)) push(&v);
        else push_int(str_value::text(i));
        return;
    }
    char text[64];
    int n = format_number(text, sizeof text, &v);
    // Clamped because a formatter may report failure as a negative count or a length beyond the
    // buffer; str_new must not be told to read past text.
    if (n < 0) n = 0;
    if (n > 63) n = 63;
    push_string(text, n);
}

namespace {

void op_totrit() {
    Cube cv;
    pop(&cv);
    const int32_t v = cube_to_int(&cv);
    // The loop below produces no digit for zero, so it needs its own text.
    if (v == 0) {
        push_string("O", 1);
        return;
    }
    int64_t rest = v;  // in 64 bits: -2^31 has no 32-bit magnitude
    char digits[28];
    int n = 0;
    // Digits come out lowest first and are reversed afterwards: 5 yields A, A, T and so reads
    // "TAA" (9 - 3 - 1). An int32 needs at most 21 trits, so the limit of 27 cuts nothing off.
    while (rest != 0 && n < 27) {
        const int t = balanced_digit(rest);
        digits[n++] = t > 0 ? 'T' : t < 0 ? 'A' : 'O';
    }
    char text[28];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    push_string(text, n);
}

void op_type() {
    Cube cv;
    pop(&cv);
    const int32_t v = cube_to_int(&cv);
    // The handle test comes first, so a live handle of 10000 or more is still "string". The type
    // byte is not consulted, and negative values are "number".
    if (str_valid(v)) push_string("string", 6);
    else if (v >= 10000) push_string("array", 5);
    else push_string("number", 6);
}

}  // namespace

// GENERIC and COERCE, TYPE_EQ and SUBTYPE, and TC_INST and HKT share handlers, so an edit to one
// changes its partner too.
VANTEL_FAMILY(type) {
    family.add(OP_GENERIC, op_generic);
    family.add(OP_TYPEVAR, op_typevar);
    family.add(OP_CONSTRAINT, op_constraint);
    family.add(OP_INSTANCE_OF, op_instance_of);
    family.add(OP_COERCE, op_generic);
    family.add(OP_PHANTOM, op_noop);
    family.add(OP_NEWTYPE, op_newtype);
    family.add(OP_CAST_CHECK, op_cast_check);
    family.add(OP_TYPE_EQ, op_values_equal);
    family.add(OP_HDL_FORCE, op_hdl_force);
    family.add(OP_HDL_SYSTASK, op_hdl_systask);
    family.add(OP_HDL_INOUT, op_hdl_inout);
    family.add(OP_HDL_CASEX, op_hdl_casex);
    family.add(OP_HDL_DEFPARAM, op_hdl_defparam);
    family.add(OP_HDL_GENFOR, op_hdl_genfor);
    family.add(OP_SV_CLASS, op_sv_class);
    family.add(OP_TC_INST, op_type_sum);
    family.add(OP_HKT, op_type_sum);
    family.add(OP_TYPE_FAM, op_type_fam);
    family.add(OP_TYPEOF, op_typeof);
    family.add(OP_CAST, op_cast);
    family.add(OP_NARROW, op_narrow);
    family.add(OP_WIDEN, op_widen);
    family.add(OP_UNIFY, op_unify);
    family.add(OP_SUBTYPE, op_values_equal);
    family.add(OP_TOINT, str_ops::op_toint);
    family.add(OP_TOFLT, hot::on_sp<hot::op_toflt>);
    family.add(OP_TOSTR, str_ops::op_tostr);
    family.add(OP_TOTRIT, op_totrit);
    family.add(OP_TYPE, op_type);
}
