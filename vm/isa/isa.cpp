// Opcode tables and the six-trit instruction encoding.
#include "vm/isa/isa.h"

#include <cstring>

// Expands the opcode list into a constant table read by position, so its rows must run in number
// order without gaps. Name and family lookups index it after a bounds check and fall back to a
// fixed answer outside it. Encoding uses no table: it splits the number into base-9 digits, each
// stored as two balanced trits.
extern const OpcodeInfo OPCODE_TABLE[OPCODE_COUNT] = {
#define OPCODE(num, id, en, kr, fam) {num, en, kr, OpFamily::fam},
#include "vm/isa/opcodes.def"
#undef OPCODE
};

namespace {

constexpr const char* kUnknown = "???";

constexpr const char* kFamilyTags[FAMILY_COUNT] = {
#define VANTEL_FAMILY_TAG(tag) #tag,
    VANTEL_FAMILIES(VANTEL_FAMILY_TAG)
#undef VANTEL_FAMILY_TAG
};

// One base-9 digit d (0..8) as two balanced trits: d - 4 = 3 * high + low.
void encode_digit(int d, int8_t* low, int8_t* high) {
    int v = d - 4;
    const bool neg = v < 0;
    if (neg) v = -v;
    int h = v / 3, l = v % 3;
    // A trit cannot hold 2, so it becomes 3 - 1. For d = 2 this gives high 1, low -1, which the
    // sign flip turns into -1 and 1.
    if (l == 2) {
        h += 1;
        l = -1;
    }
    if (neg) {
        h = -h;
        l = -l;
    }
    *low = static_cast<int8_t>(l);
    *high = static_cast<int8_t>(h);
}

}  // namespace

Cube* opcode_to_cube(Cube* dst, int32_t op) {
    std::memset(dst, 0, sizeof(Cube));
    // Only 0..728 have an instruction cube; anything else is reduced into that
    // range rather than producing digits outside -4..4.
    uint32_t u = static_cast<uint32_t>(op) % static_cast<uint32_t>(CUBE_OPCODE_LIMIT);
    // Lowest digit first: 100 yields 1, 2, 1, as 1 + 2 * 9 + 1 * 81 = 100.
    for (int k = 0; k < 3; ++k) {
        encode_digit(static_cast<int>(u % 9), &dst->t[2 * k], &dst->t[2 * k + 1]);
        u /= 9;
    }
    return dst;
}

const char* opcode_name(int32_t op) {
    const uint32_t u = static_cast<uint32_t>(op);
    // Negative numbers became huge unsigned ones, so the upper bound refuses them too.
    if (u >= static_cast<uint32_t>(OPCODE_COUNT) || OPCODE_TABLE[u].en[0] == '\0') return kUnknown;
    return OPCODE_TABLE[u].en;
}

const char* opcode_name_kr(int32_t op) {
    const uint32_t u = static_cast<uint32_t>(op);
    if (u >= static_cast<uint32_t>(OPCODE_COUNT) || OPCODE_TABLE[u].kr[0] == '\0') return kUnknown;
    return OPCODE_TABLE[u].kr;
}

OpFamily opcode_family(int32_t op) {
    const uint32_t u = static_cast<uint32_t>(op);
    return u < static_cast<uint32_t>(OPCODE_COUNT) ? OPCODE_TABLE[u].family : OpFamily::noop;
}

const char* family_tag(OpFamily f) {
    const auto i = static_cast<unsigned>(f);
    return i < static_cast<unsigned>(FAMILY_COUNT) ? kFamilyTags[i] : kUnknown;
}
