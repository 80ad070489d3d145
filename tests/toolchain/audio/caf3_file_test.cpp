#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "toolchain/audio/caf3_file.h"

namespace {

Cube cube_of(std::initializer_list<int8_t> bytes) {
    Cube c;
    std::memset(&c, 0, sizeof c);
    int i = 0;
    for (int8_t b : bytes) reinterpret_cast<int8_t*>(&c)[i++] = b;
    return c;
}

TEST(Caf3Records, KnownCubesPackToKnownBytes) {
    Cube magic = cube_of({0, -1, 1, 1, 1, -1, 1});
    magic.type = 1;
    magic.kind = 1;
    Cube zero_int;
    int_to_cube(&zero_int, 0);
    Cube header = cube_of({});   // a block header: type +1, kind 0
    header.type = 1;
    Cube all_minus;
    std::memset(&all_minus, -1, sizeof all_minus);
    struct Row {
        const char* name;
        Cube c;
        std::vector<uint8_t> rec;
    };
    const std::vector<Row> rows = {
        {"magic cube (value 600)", magic, {0xEB, 0x7B, 0x79, 0x79, 0x79, 0x08}},
        {"integer 0: byte 5 is 2 + 3*2", zero_int, {121, 121, 121, 121, 121, 8}},
        {"block header kind 0", header, {121, 121, 121, 121, 121, 2 + 3}},
        {"every byte -1", all_minus, {0, 0, 0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        uint8_t rec[6];
        caf3_pack(r.c, rec);
        EXPECT_EQ(std::vector<uint8_t>(rec, rec + 6), r.rec);
        Cube back;
        caf3_unpack(rec, &back);
        EXPECT_EQ(std::memcmp(&back, &r.c, sizeof back), 0);
    }
    // A byte outside -1..1 enters the sum and is kept to 8 bits.
    Cube odd = cube_of({5});
    uint8_t rec[6];
    caf3_pack(odd, rec);
    EXPECT_EQ(rec[0], (6 + 3 + 9 + 27 + 81) & 0xFF);
}

// The packer against the digit-by-digit reference: every trit pattern of a
// record byte, and cubes of arbitrary bytes (foreign cells hold any value).
TEST(Caf3Records, PackerMatchesDigitByDigit) {
    std::mt19937 rng(2111);
    for (int i = 0; i < 20000; ++i) {
        Cube c;
        auto* b = reinterpret_cast<int8_t*>(&c);
        for (int k = 0; k < 27; ++k) {
            if (i < 243) b[k] = static_cast<int8_t>((i / (k % 5 == 0 ? 1 : k % 5 == 1 ? 3 : k % 5 == 2 ? 9 : k % 5 == 3 ? 27 : 81)) % 3 - 1);
            else b[k] = static_cast<int8_t>(i % 2 == 0 ? static_cast<int>(rng() % 3) - 1 : static_cast<int>(rng() & 0xFF) - 128);
        }
        uint8_t got[6], want[6];
        caf3_pack(c, got);
        caf3_pack_by_digit(c, want);
        ASSERT_EQ(std::memcmp(got, want, 6), 0) << "cube " << i;
    }
}

TEST(Caf3Records, EveryRecordByteValueRoundTrips) {
    for (int v = 0; v < 243; ++v) {
        const uint8_t rec[6] = {static_cast<uint8_t>(v), static_cast<uint8_t>(242 - v), static_cast<uint8_t>(v),
                                static_cast<uint8_t>((v * 7) % 243), static_cast<uint8_t>(v), static_cast<uint8_t>(v % 9)};
        Cube c;
        caf3_unpack(rec, &c);
        for (int i = 0; i < 27; ++i) {
            const int8_t b = reinterpret_cast<const int8_t*>(&c)[i];
            ASSERT_TRUE(b >= -1 && b <= 1);
        }
        uint8_t again[6];
        caf3_pack(c, again);
        ASSERT_EQ(std::memcmp(rec, again, 6), 0) << v;
    }
}

}  // namespace
