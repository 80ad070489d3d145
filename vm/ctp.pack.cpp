// Trit packing, opcode cubes, the 12-trit Hangul code, slot values, UTF-8 of
// a code point, symbol hashes, proxy records and cell annotations.
#include <string>

#include "core/strpool.h"
#include "core/trits.h"
#include "vm/ds.h"
#include "vm/interp.h"
#include "vm/isa.h"
#include "vm/opcode_names.h"

namespace {

// Recodes values on the operand stack: each handler pops its operands, then pushes exactly one
// result, on refusal too. No handler calls another; the Hangul decoder reads four trits at a time
// as a slot and looks that slot up in a table to get a letter index. Effects that outlast a
// handler go to the string pool, the heap or one memory cell.
constexpr int32_t kHangulBase = 0xAC00;
constexpr int32_t kNoFinalSlot = 29;

void op_ctp_pack() {
    Cube x;
    pop(&x);
    uint32_t n = 0;
    // A zero trit counts as digit 1, so a cube of zero trits does not pack to 0. 24 digits can
    // reach 3^24 - 1, past 32 bits, so the sum wraps modulo 2^32 and different cubes can give the
    // same number.
    for (int i = 0; i < 24; ++i) n += static_cast<uint32_t>(x.t[i] + 1) * CUBE_POW3[i];
    push_int(static_cast<int32_t>(n));
}

void op_ctp_unpack() { push_int(pop_int()); }

void op_isa_encode() {
    const int32_t op = pop_int();
    if (op < 0 || op >= CUBE_OPCODE_LIMIT) {
        push_int(-1);
        return;
    }
    Cube c;
    push(opcode_to_cube(&c, op));
}

void op_hangul_enc() {
    const int32_t cp = pop_int();
    int8_t trits[12];
    if (hangul_to_trits(cp, trits) != 12) {
        push_int(-1);
        return;
    }
    // Zeroed first because the code fills only the low 12 trits.
    Cube c{};
    for (int i = 0; i < 12; ++i) c.t[i] = trits[i];
    c.layer = 0;
    c.type = 0;
    c.kind = 1;
    push(&c);
}

// Slot 0..80 of the four balanced trits starting at trit `from`.
int32_t slot_at(const Cube& c, int from) { return c.t[from] + 3 * c.t[from + 1] + 9 * c.t[from + 2] + 27 * c.t[from + 3] + 40; }

template <size_t N> int32_t first_index(const int8_t (&table)[N], int32_t slot) {
    for (size_t i = 0; i < N; ++i)
        if (table[i] == slot) return static_cast<int32_t>(i);
    return -1;
}

void op_hangul_dec() {
    Cube c;
    pop(&c);
    const int32_t initial = first_index(CHO_TO_SLOT, slot_at(c, 0));
    const int32_t medial = first_index(JUNG_TO_SLOT, slot_at(c, 4));
    const int32_t s2 = slot_at(c, 8);
    int32_t final_index = s2 == kNoFinalSlot ? 0 : first_index(JONG_TO_SLOT, s2);
    // An unknown final slot decodes as no final, while an unknown initial or medial refuses the
    // whole cube.
    if (final_index < 0) final_index = 0;
    if (initial < 0 || medial < 0) {
        push_int(-1);
        return;
    }
    push_int(kHangulBase + initial * 588 + medial * 28 + final_index);
}

void op_slot81() {
    // Widened before subtracting, so the lowest int32 cannot overflow here or when negated.
    const int64_t x = static_cast<int64_t>(pop_int()) - 40;
    int64_t m = x < 0 ? -x : x;
    int32_t digits[4];
    for (int32_t& d : digits) {
        int64_t r = m % 3;
        m /= 3;
        // Remainder 2 becomes digit -1 with a carry into the next place. Input 45 gives x = 5 and
        // digits -1, -1, 1, 0, so 5 is pushed. Only four digits are kept: 81 gives x = 41 and
        // comes back as -40.
        if (r == 2) {
            r = -1;
            ++m;
        }
        d = static_cast<int32_t>(x < 0 ? -r : r);
    }
    push_int(digits[0] + 3 * digits[1] + 9 * digits[2] + 27 * digits[3]);
}

void op_hangul_utf8() {
    const int32_t cp = pop_int();
    std::string out;
    if (cp <= 0x7F) {
        out += static_cast<char>(cp & 0xFF);
    } else if (cp <= 0x7FF) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0xFFFF) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    push_int(str_new(out.data(), out.size()));
}

void op_symbol() {
    const int32_t s = pop_int();
    if (!str_valid(s)) {
        push_int(-1);
        return;
    }
    const char* p = str_ptr(s);
    const int32_t n = str_len(s);
    uint32_t h = 0;
    // Bytes are sign-extended whatever the platform's plain char is, so 0xFF adds -1. "ab" hashes
    // to 97 * 31 + 98 = 3105, and an empty string to 0.
    for (int32_t i = 0; i < n; ++i) h = h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(p[i])));
    push_int(static_cast<int32_t>(h));
}

void op_js_proxy() {
    Cube x, y;
    pop(&x);
    pop(&y);
    const int32_t t = heap_take(2);
    // The record runs downward from t: y in cell t, x in the cell below. A t of 0 means nothing is
    // stored, though both operands are already gone.
    if (t != 0) {
        cell_store(t, y);
        cell_store(static_cast<int64_t>(t) - 1, x);
    }
    push_int(t);
}

void op_annotation() {
    Cube note;
    pop(&note);
    const int32_t address = pop_int();
    if (mem_valid(address)) {
        Cube as_int, stamp;
        int_to_cube(&as_int, cube_to_int(&note));
        int_to_cube(&stamp, trit_hash_cube(&as_int));
        // Only trits 0..5 change; the cell's higher trits and its tags stay.
        for (int i = 0; i < 6; ++i) memory[address].t[i] = stamp.t[i];
    }
    push_int(1);
}

}  // namespace

VANTEL_FAMILY_PART(ctp, pack) {
    family.add(OP_CTP_PACK, op_ctp_pack);
    family.add(OP_CTP_UNPACK, op_ctp_unpack);
    family.add(OP_ISA_ENCODE, op_isa_encode);
    family.add(OP_HANGUL_ENC, op_hangul_enc);
    family.add(OP_HANGUL_DEC, op_hangul_dec);
    family.add(OP_SLOT81, op_slot81);
    family.add(OP_HANGUL_UTF8, op_hangul_utf8);
    family.add(OP_SYMBOL, op_symbol);
    family.add(OP_JS_PROXY, op_js_proxy);
    family.add(OP_ANNOTATION, op_annotation);
}
