/*
 * Checks the cube and text hashes, the three-way vote, the colour palette and the packing of
 * Hangul syllables into trits. Most expectations are fixed values; the hashes are also compared
 * with fed_hash, a plain trit-by-trit reference, over 3000 pseudo-random rounds. Syllable codes go
 * through slots_of, which reads each group of four trits lowest first. The tests share no state,
 * so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/trits.h"
#include "core/utf8.h"
#include "tests/core/core_fixture.h"

namespace {

TEST(CoreTrits, Hashes) {
    Cube zero{};
    // Each accumulator contributes its value plus 1, times a power of three: six zeros give
    // 1+3+9+27+81+243 = 364, and six +1s give twice that, 728.
    EXPECT_EQ(trit_hash_cube(&zero), 364);
    EXPECT_EQ(trit_hash_str("", 0), 364);
    // A negative length counts as 0, so the text has no effect.
    EXPECT_EQ(trit_hash_str("xyz", -5), 364);
    EXPECT_EQ(trit_hash_str("AAAAAA", 6), 728);  // 65 mod 3 = 2: every accumulator +1
    // Accumulators wrap inside -1..1 without carrying: twelve A's are +1+1 = -1 each.
    EXPECT_EQ(trit_hash_str("AAAAAAAAAAAA", 12), 0);
    // Bytes are taken unsigned: 0xFF mod 3 = 0, trit -1 in accumulator 0.
    EXPECT_EQ(trit_hash_str("\xFF", 1), 363);

    Cube a = make_int(987654), b = a;
    b.layer = 1;
    b.type = -1;
    b.kind = -2;
    EXPECT_EQ(trit_hash_cube(&a), trit_hash_cube(&b));
    // A lone +1 lands in accumulator 0, which has weight 1: 364 + 1.
    Cube one = make_int(1);
    EXPECT_EQ(trit_hash_cube(&one), 365);
}

// The hashes against feeding one trit at a time into six accumulators that
// wrap within -1..1, as the hash is defined: cubes of random trits, cubes
// holding digits outside -1..1, and texts of every length up to 40.
int32_t fed_hash(const int8_t* trits, int32_t n) {
    int acc[6] = {};
    for (int32_t i = 0; i < n; ++i) {
        int v = acc[i % 6] + trits[i];
        // Only one correction of 3 is made per step. That is enough for trits, but a digit of 127
        // added to 0 leaves 124, and the hash under test must match that too, so a full reduction
        // modulo 3 here would change the results.
        if (v >= 2) v -= 3;
        else if (v <= -2) v += 3;
        acc[i % 6] = v;
    }
    int32_t h = 0;
    // Accumulator 5 goes in first and ends with weight 243; accumulator 0 goes in last with weight
    // 1.
    for (int j = 5; j >= 0; --j) h = 3 * h + acc[j] + 1;
    return h;
}

TEST(CoreTrits, HashesAgreeWithTheTritByTritFeed) {
    // The fixed seed and unsigned wrap-around repeat the same cubes and texts on each run, so a
    // reported round can be reproduced.
    uint32_t r = 12345;
    auto next = [&] { return r = r * 1664525u + 1013904223u; };
    for (int round = 0; round < 3000; ++round) {
        Cube c = make_int(static_cast<int32_t>(next()));
        if (round % 3 == 1) c.t[next() % 24] = static_cast<int8_t>(static_cast<int>(next() % 9) - 4);
        if (round % 3 == 2)
            for (int k = 0; k < 24; ++k) c.t[k] = static_cast<int8_t>(next() % 256);
        EXPECT_EQ(trit_hash_cube(&c), fed_hash(c.t, 24)) << "round " << round;
        // The tag bytes after the trits play no part.
        c.layer = static_cast<int8_t>(next() % 256);
        c.type = static_cast<int8_t>(next() % 256);
        c.kind = static_cast<int8_t>(next() % 256);
        EXPECT_EQ(trit_hash_cube(&c), fed_hash(c.t, 24)) << "round " << round << " with other tags";

        // Lengths cycle through 0 to 40, so the text often ends partway through a group of six
        // accumulators.
        const int32_t n = static_cast<int32_t>(round % 41);
        std::string text;
        std::vector<int8_t> trits;
        for (int32_t i = 0; i < n; ++i) {
            const unsigned char b = static_cast<unsigned char>(next() >> 13);
            text.push_back(static_cast<char>(b));
            trits.push_back(static_cast<int8_t>(b % 3 - 1));
        }
        EXPECT_EQ(trit_hash_str(text.data(), n), fed_hash(trits.data(), n)) << "round " << round;
    }
}

TEST(CoreTrits, MajorityVote) {
    // Two equal inputs win with confidence 0, and three equal ones give confidence 1. When all
    // three differ, the first input's trit is taken with confidence -1, as in 1, 0, -1 giving 1.
    struct {
        int8_t x, y, z, value, conf;
    } cases[] = {
        {1, 1, 1, 1, 1}, {1, 0, -1, 1, -1}, {0, 1, 1, 1, 0}, {-1, 0, -1, -1, 0}, {0, 0, 1, 0, 0}, {-1, 1, 0, -1, -1},
    };
    Cube a{}, b{}, c{};
    for (int i = 0; i < 6; ++i) {
        a.t[i] = cases[i].x;
        b.t[i] = cases[i].y;
        c.t[i] = cases[i].z;
    }
    // The results must carry type 1, so this shows that the tag is not copied from the first
    // input.
    a.type = 2;
    Cube out[2];
    tmr_vote_cube(out, &a, &b, &c);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[0].t[i], cases[i].value) << i;
        EXPECT_EQ(out[1].t[i], cases[i].conf) << i;
    }
    EXPECT_EQ(out[1].t[20], 1);  // all three zero agree
    for (const Cube& r : out) {
        EXPECT_EQ(r.layer, 0);
        EXPECT_EQ(r.type, 1);
        EXPECT_EQ(r.kind, 1);
    }
}

TEST(CoreTrits, Palette) {
    // The base-3 digits of an index choose red, green and blue from 00, 60, FF: 5 is 0,1,2, hence
    // 0x0060FF. Index 13 shares the colour of 14. From 27 on, the digits of index - 27 choose from
    // 00, 7F, FE, so 32 gives 0x007FFE. Negative indices give black.
    struct {
        int32_t index;
        uint32_t rgb;
    } cases[] = {
        {0, 0x000000},  {1, 0x000060},  {5, 0x0060FF},  {12, 0x606000}, {13, 0x6060FF},
        {14, 0x6060FF}, {4, 0x006060},  {17, 0x60FFFF}, {18, 0xFF0000}, {26, 0xFFFFFF},
        {27, 0x000000}, {28, 0x00007F}, {32, 0x007FFE}, {-1, 0},        {INT32_MIN, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c27_to_rgb32(c.index), c.rgb) << c.index;
}

// The slot triple of a 12-trit code: each group of four is slot - 40.
void slots_of(const int8_t t[12], int out[3]) {
    for (int g = 0; g < 3; ++g) {
        int v = 0;
        // The last trit of the group weighs 27. The group 1, 0, 0, -1 gives 1 - 27 = -26, which is
        // slot 14.
        for (int i = 3; i >= 0; --i) v = v * 3 + t[4 * g + i];
        out[g] = v + 40;
    }
}

TEST(CoreTrits, HangulCodes) {
    // 가 and 까 expect the same slots, so a code does not identify one syllable. The syllables
    // without a final consonant have 29 in the third slot.
    struct {
        const char* utf8;
        int slots[3];
    } cases[] = {
        {"가", {0, 14, 29}},  {"까", {0, 14, 29}}, {"왔", {7, 22, 6}},
        {"힣", {13, 27, 13}}, {"뷁", {5, 24, 3}},  {"의", {7, 26, 29}},
    };
    for (const auto& c : cases) {
        int32_t len = 0;
        const int32_t cp = vantel_utf8_decode(c.utf8, &len);
        ASSERT_EQ(len, 3);
        int8_t t[12];
        ASSERT_EQ(hangul_to_trits(cp, t), 12) << c.utf8;
        int got[3];
        slots_of(t, got);
        EXPECT_EQ(got[0], c.slots[0]) << c.utf8;
        EXPECT_EQ(got[1], c.slots[1]) << c.utf8;
        EXPECT_EQ(got[2], c.slots[2]) << c.utf8;
    }
    int8_t t[12];
    hangul_to_trits(0xAC00, t);
    const int8_t ga[12] = {-1, -1, -1, -1, /* -26 */ 1, 0, 0, -1, /* -11 */ 1, -1, -1, 0};
    EXPECT_EQ(std::memcmp(t, ga, 12), 0);
    // 7 is no trit, so a write to the first place would show. 0xABFF and 0xD7A4 lie just outside
    // the syllable range 0xAC00 to 0xD7A3.
    std::memset(t, 7, sizeof t);
    for (int32_t cp : {0xD7A4, 0xABFF, -1, 0x41}) {
        EXPECT_EQ(hangul_to_trits(cp, t), 0) << cp;
        EXPECT_EQ(t[0], 7);  // nothing written
    }
}

}  // namespace
