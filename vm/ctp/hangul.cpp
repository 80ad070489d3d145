// The 12-trit Hangul syllable code and its inverse, and the 4-trit slot
// values (-40..40) its three groups are made of.
#include <cstddef>
#include <cstdint>

#include "core/cube.h"
#include "core/trits.h"
#include "vm/engine/interp.h"
#include "vm/engine/operands.h"
#include "vm/isa/opcode_names.h"

namespace {

// Converts between a Hangul code point and a cube whose low 12 trits hold three 4-trit groups:
// initial, medial and final. Decoding turns each group into a slot 0..80 and finds its index in
// that group's table, so it depends on the same tables the encoding follows. The slot opcode works
// on a plain integer and shares no helper with them.
constexpr int32_t kHangulBase = 0xAC00;
constexpr int32_t kNoFinalSlot = 29;

void op_hangul_enc() {
    const int32_t cp = pop_int();
    int8_t trits[12];
    if (hangul_to_trits(cp, trits) != 12) {
        push_int(-1);
        return;
    }
    Cube c{};
    for (int i = 0; i < 12; ++i) c.t[i] = trits[i];
    c.layer = 0;
    c.type = 0;
    c.kind = 1;
    push(&c);
}

// Slot 0..80 of the four balanced trits starting at trit `from`.
int32_t slot_at(const Cube& c, int from) {
    // Four zero trits give 40, all -1 give 0 and all +1 give 80.
    return c.t[from] + 3 * c.t[from + 1] + 9 * c.t[from + 2] + 27 * c.t[from + 3] + 40;
}

template <size_t N>
int32_t first_index(const int8_t (&table)[N], int32_t slot) {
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
    if (final_index < 0) final_index = 0;
    if (initial < 0 || medial < 0) {
        push_int(-1);
        return;
    }
    // 588 is 21 medials times 28 finals. Indices 18, 0 and 4 give 44032 + 10584 + 4 = 54620, which
    // is 0xD55C.
    push_int(kHangulBase + initial * 588 + medial * 28 + final_index);
}

void op_slot81() {
    int64_t x = static_cast<int64_t>(pop_int()) - 40;
    int32_t digits[4];
    // Digits come out lowest first, and the call itself must move x on to the next place.
    for (int32_t& d : digits) d = balanced_digit(x);
    push_int(digits[0] + 3 * digits[1] + 9 * digits[2] + 27 * digits[3]);
}

}  // namespace

VANTEL_FAMILY_PART(ctp, hangul) {
    family.add(OP_HANGUL_ENC, op_hangul_enc);
    family.add(OP_HANGUL_DEC, op_hangul_dec);
    family.add(OP_SLOT81, op_slot81);
}
