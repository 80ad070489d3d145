// Trit hashes, the two-of-three vote, the palette and the Hangul trit code.
#include "core/trits.h"

#include <cstring>

namespace {

struct TritHash {
    int acc[6] = {};
    int k = 0;
    void feed(int t) {
        int v = acc[k] + t;
        column_carry(v);  // each digit wraps on its own: no carry leaves it
        acc[k] = v;
        k = k == 5 ? 0 : k + 1;
    }
    int32_t value() const {
        return (acc[0] + 1) + 3 * (acc[1] + 1) + 9 * (acc[2] + 1) + 27 * (acc[3] + 1) + 81 * (acc[4] + 1) +
               243 * (acc[5] + 1);
    }
};

// Four balanced digits, least significant first; v is in -40..40.
void four_trits(int v, int8_t* out) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<int8_t>(balanced_digit(v));
}

}  // namespace

// Fed only trits (-1..1), each accumulator is the sum of its trits taken
// mod 3 into -1..1, so the six sums are added up first and each reduced
// once: a map hashes every key it stores, and feeding trit by trit, with a
// branch per trit, cost most of a store.
int32_t trit_hash_cube(const Cube* c) {
    // Eight bytes at a time, each byte a lane: a trit plus one (0..2) takes
    // no carry from its neighbour, and nor does the sum of four such.
    constexpr uint64_t ones = 0x0101010101010101ull, highs = ones * 0x80;
    auto word = [c](int at) {
        uint64_t w;
        std::memcpy(&w, c->t + at, sizeof w);
        return w;
    };
    auto plus_one = [](uint64_t w) { return ((w & ~highs) + ones) ^ (w & highs); };
    // A digit outside -1..1 is a lane above 2 once raised.
    auto above_two = [](uint64_t w) { return ((w + ones * 125) | w) & highs; };
    if ((above_two(plus_one(word(0))) | above_two(plus_one(word(8))) | above_two(plus_one(word(16)))) != 0)
        [[unlikely]] {
        // A digit outside -1..1 leaves an accumulator outside it too:
        // only the step by step feed gives what it gives.
        TritHash h;
        for (int i = 0; i < 24; ++i) h.feed(c->t[i]);
        return h.value();
    }
    // Lanes 0..5: four trits each, plus four (0..8); lanes 6 and 7 are not read.
    const uint64_t sums = plus_one(word(0)) + plus_one(word(6)) + plus_one(word(12)) + plus_one(word(18));
    // A lane's sum mod 3 is the accumulator plus one: s - 3 floor(s / 3), with
    // floor(s / 3) = (11 s) >> 5 for s up to 8.
    const uint64_t thirds = ((sums * 11) >> 5) & (ones * 7);
    const uint64_t digits = sums - thirds * 3;
    int32_t v = 0;
    for (int j = 5; j >= 0; --j) v = 3 * v + static_cast<int32_t>(digits >> (8 * j) & 0xff);
    return v;
}

int32_t trit_hash_str(const void* bytes, int32_t n) {
    // Byte b gives the trit b mod 3 - 1: accumulator j, plus 1, is the sum
    // of its bytes' b mod 3, plus twice their count, plus 1, mod 3.
    uint32_t sum[6] = {};
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    int32_t i = 0;
    for (; i + 6 <= n; i += 6)
        for (int j = 0; j < 6; ++j) sum[j] += p[i + j] % 3u;
    const uint32_t rounds = n > 0 ? static_cast<uint32_t>(n / 6) : 0;
    uint32_t count[6] = {rounds, rounds, rounds, rounds, rounds, rounds};
    for (int j = 0; i < n; ++i, ++j) {
        sum[j] += p[i] % 3u;
        ++count[j];
    }
    int32_t v = 0;
    for (int j = 5; j >= 0; --j) v = 3 * v + static_cast<int32_t>((sum[j] + 2 * (count[j] % 3) + 1) % 3);
    return v;
}

void tmr_vote_cube(Cube out[2], const Cube* a, const Cube* b, const Cube* c) {
    Cube value, conf;
    for (int i = 0; i < 24; ++i) {
        const int8_t x = a->t[i], y = b->t[i], z = c->t[i];
        if (x == y && y == z) {
            value.t[i] = x;
            conf.t[i] = 1;
        } else if (x == y || x == z) {
            value.t[i] = x;
            conf.t[i] = 0;
        } else if (y == z) {
            value.t[i] = y;
            conf.t[i] = 0;
        } else {
            value.t[i] = x;
            conf.t[i] = -1;
        }
    }
    value.layer = conf.layer = 0;
    value.type = conf.type = 1;
    value.kind = conf.kind = 1;
    out[0] = value;
    out[1] = conf;
}

namespace {
constexpr uint32_t level(int d) { return d == 0 ? 0x00u : d == 1 ? 0x60u : 0xFFu; }
// Entry 13, where all three channels sit at the middle level, is 0x6060FF
// rather than grey: the table is part of what programs draw with, so it
// stays as it has always been.
constexpr uint32_t palette_entry(int i) {
    if (i == 13) return 0x6060FFu;
    return level(i / 9) << 16 | level(i / 3 % 3) << 8 | level(i % 3);
}
}  // namespace

const uint32_t TERNARY_PALETTE[27] = {
    palette_entry(0),  palette_entry(1),  palette_entry(2),  palette_entry(3),  palette_entry(4),  palette_entry(5),
    palette_entry(6),  palette_entry(7),  palette_entry(8),  palette_entry(9),  palette_entry(10), palette_entry(11),
    palette_entry(12), palette_entry(13), palette_entry(14), palette_entry(15), palette_entry(16), palette_entry(17),
    palette_entry(18), palette_entry(19), palette_entry(20), palette_entry(21), palette_entry(22), palette_entry(23),
    palette_entry(24), palette_entry(25), palette_entry(26)};

uint32_t c27_to_rgb32(int32_t index) {
    if (index < 0) return 0;
    if (index <= 26) return TERNARY_PALETTE[index];
    const uint32_t i = static_cast<uint32_t>(index);
    return (i / 9 % 3) * 0x7F0000u | (i / 3 % 3) * 0x7F00u | (i % 3) * 0x7Fu;
}

// Initials ㄱ ㄲ ㄴ ㄷ ㄸ ㄹ ㅁ ㅂ ㅃ ㅅ ㅆ ㅇ ㅈ ㅉ ㅊ ㅋ ㅌ ㅍ ㅎ: tense ones share
// the slot of their plain consonant.
const int8_t CHO_TO_SLOT[19] = {0, 0, 1, 2, 2, 3, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13};
// Medials ㅏ ㅐ ㅑ ㅒ ㅓ ㅔ ㅕ ㅖ ㅗ ㅘ ㅙ ㅚ ㅛ ㅜ ㅝ ㅞ ㅟ ㅠ ㅡ ㅢ ㅣ: compound
// vowels take the slot of their first part.
const int8_t JUNG_TO_SLOT[21] = {14, 15, 16, 17, 18, 19, 20, 21, 22, 22, 22, 22, 23, 24, 24, 24, 24, 25, 26, 26, 27};
// Finals (none) ㄱ ㄲ ㄳ ㄴ ㄵ ㄶ ㄷ ㄹ ㄺ ㄻ ㄼ ㄽ ㄾ ㄿ ㅀ ㅁ ㅂ ㅄ ㅅ ㅆ ㅇ ㅈ ㅊ ㅋ ㅌ ㅍ ㅎ.
const int8_t JONG_TO_SLOT[28] = {29, 0, 0, 0, 1, 1, 1, 2, 3, 3, 3,  3,  3,  3,
                                 3,  3, 4, 5, 5, 6, 6, 7, 8, 9, 10, 11, 12, 13};

int32_t hangul_to_trits(int32_t cp, int8_t out[12]) {
    if (cp < HANGUL_FIRST || cp > HANGUL_LAST) return 0;
    const int32_t s = cp - HANGUL_FIRST;
    four_trits(CHO_TO_SLOT[s / 588] - 40, out);
    four_trits(JUNG_TO_SLOT[s % 588 / 28] - 40, out + 4);
    four_trits(JONG_TO_SLOT[s % 28] - 40, out + 8);
    return 12;
}
