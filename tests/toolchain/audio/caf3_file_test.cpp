/*
 * Checks the packing of 27-byte cubes into 6-byte records, and the file encoder built on it, by
 * comparing each routine with a simpler reference. Packing is held against hand-worked bytes and a
 * digit-by-digit packer, unpacking in runs against unpacking single records, and the direct file
 * encoder against a file written from cells. The record tests need no set-up, while the file test
 * works on the global audio slots and cells and so resets the slots for each row.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "services/audio/caf3_codec.h"
#include "tests/services/audio/audio_test_support.h"
#include "toolchain/audio/caf3_file.h"

namespace {

// Fills a cube's bytes in memory order and leaves the rest 0. The list must not be longer than a
// Cube, since the bytes are written without a bounds check.
Cube cube_of(std::initializer_list<int8_t> bytes) {
    Cube c;
    std::memset(&c, 0, sizeof c);
    int i = 0;
    for (int8_t b : bytes) reinterpret_cast<int8_t*>(&c)[i++] = b;
    return c;
}

// A record byte holds five cube bytes, each raised by 1 and weighted 1, 3, 9, 27, 81, so five
// zeros give 121. The magic cube's first five, 0 -1 1 1 1, become 1 0 2 2 2 and sum to 1 + 0 + 18
// + 54 + 162 = 235, or 0xEB. The sixth byte holds only the last two, type and kind: both +1 give 2
// + 3*2 = 8.
TEST(Caf3Records, KnownCubesPackToKnownBytes) {
    Cube magic = cube_of({0, -1, 1, 1, 1, -1, 1});
    magic.type = 1;
    magic.kind = 1;
    Cube zero_int;
    int_to_cube(&zero_int, 0);
    Cube header = cube_of({});  // a block header: type +1, kind 0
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
    // The 5 is raised to 6 like any other byte, and the four zeros after it add 3, 9, 27 and 81,
    // which makes 126.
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
            // For the first 243 rounds each group of five bytes holds the base-3 digits of i,
            // lowest first, less 1, so a full record byte should come out as i itself. With i = 5
            // the digits 2 1 0 0 0 give 1 0 -1 -1 -1. Later rounds alternate between random trits
            // for even i and random bytes from -128 to 127 for odd i.
            if (i < 243)
                b[k] = static_cast<int8_t>((i / (k % 5 == 0   ? 1
                                                 : k % 5 == 1 ? 3
                                                 : k % 5 == 2 ? 9
                                                 : k % 5 == 3 ? 27
                                                              : 81)) %
                                               3 -
                                           1);
            else
                b[k] = static_cast<int8_t>(i % 2 == 0 ? static_cast<int>(rng() % 3) - 1
                                                      : static_cast<int>(rng() & 0xFF) - 128);
        }
        uint8_t got[6], want[6];
        caf3_pack(c, got);
        caf3_pack_by_digit(c, want);
        ASSERT_EQ(std::memcmp(got, want, 6), 0) << "cube " << i;
    }
}

TEST(Caf3Records, EveryRecordByteValueRoundTrips) {
    for (int v = 0; v < 243; ++v) {
        // Five trits make 3^5 = 243 values and the last byte's two make 9, hence the bounds. The
        // bytes run through their values in different orders, so a mix-up between positions shows.
        // Multiplying by 7 still reaches all 243 values, because 7 and 243 share no factor.
        const uint8_t rec[6] = {static_cast<uint8_t>(v), static_cast<uint8_t>(242 - v),
                                static_cast<uint8_t>(v), static_cast<uint8_t>((v * 7) % 243),
                                static_cast<uint8_t>(v), static_cast<uint8_t>(v % 9)};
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

// Records unpacked a run at a time (rows written across cube bounds) give
// the cubes one at a time gives, for any byte values, and write nothing past
// the run's last cube.
TEST(Caf3Records, RunsUnpackLikeSingleRecords) {
    std::mt19937 rng(7);
    for (int32_t n : {1, 2, 3, 64}) {
        std::vector<uint8_t> recs(static_cast<size_t>(n) * 6);
        // Random bytes also include 243 to 255, which the packer does not produce from trits. The
        // two unpackers must agree on those as well.
        for (auto& b : recs) b = static_cast<uint8_t>(rng());
        std::vector<Cube> got(static_cast<size_t>(n) + 1);
        // The extra cube at the end is the guard for the run's bounds. Filling the others too
        // means that a cube the run skipped cannot pass by holding leftover zeros.
        std::memset(static_cast<void*>(got.data()), 0x55, got.size() * sizeof(Cube));
        caf3_unpack_run(recs.data(), n, got.data());
        for (int32_t k = 0; k < n; ++k) {
            Cube want;
            caf3_unpack(recs.data() + 6 * k, &want);
            ASSERT_EQ(std::memcmp(&got[static_cast<size_t>(k)], &want, sizeof(Cube)), 0) << n << " records, cube " << k;
        }
        const auto* after = reinterpret_cast<const unsigned char*>(&got[static_cast<size_t>(n)]);
        for (size_t i = 0; i < sizeof(Cube); ++i) ASSERT_EQ(after[i], 0x55) << n << " records";
    }
}

// A file that cannot be opened reads as empty. The size check on the reference file below
// therefore also catches a missing one, which would otherwise compare equal to another missing
// file.
std::vector<char> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file encoded straight into records is byte for byte the one written from
// the cells the encoder fills: the cells and caf3_write_file are the reference.
TEST(Caf3Records, FileEncodedWithoutCellsMatchesTheCells) {
    struct Row {
        const char* name;
        int len;
        int kind;  // as codec_test_signal takes it
    };
    const Row rows[] = {
        {"empty", 0, 0},      {"one sample", 1, 1}, {"narrow", 1000, 0}, {"full range, several runs", 9000, 1},
        {"extremes", 517, 2}, {"step", 77, 4},
    };
    // The process id in the name keeps test processes running at the same time out of each other's
    // files.
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("caf3_file_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::vector<int16_t> x = codec_test_signal(r.len, r.kind, static_cast<uint32_t>(r.len * 3 + r.kind));
        // After the reset the allocation has to return slot 0, the slot that the copy and both
        // encoders below use.
        reset_audio_slots();
        ASSERT_EQ(aud_alloc(44100, 1, r.len), 0);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!x.empty()) std::memcpy(aud_data[0], x.data(), x.size() * sizeof(int16_t));
        SmallCells cells(static_cast<int32_t>(caf3_max_cubes(r.len)));
        const int32_t n = aud_encode_caf(0, 0);
        // Even the empty signal encodes to at least one cube, so every row writes records to
        // compare.
        ASSERT_GT(n, 0);
        ASSERT_EQ(caf3_write_file((dir + "/cells.caf").c_str(), memory, n), 0);
        ASSERT_EQ(caf3_encode_file(0, (dir + "/direct.caf").c_str()), n);
        const std::vector<char> want = file_bytes(dir + "/cells.caf");
        EXPECT_EQ(want.size(), static_cast<size_t>(CAF3_HEADER_BYTES + CAF3_RECORD_BYTES * static_cast<int64_t>(n)));
        EXPECT_EQ(file_bytes(dir + "/direct.caf"), want);
    }
    // No file can be made: -1. A slot without a buffer: nothing to encode.
    EXPECT_EQ(caf3_encode_file(0, (dir + "/no_such_dir/o.caf").c_str()), -1);
    // Slot 5 was not allocated after the last reset. The result is 0, distinct from the -1 of a
    // failed file, and no file may be left behind.
    EXPECT_EQ(caf3_encode_file(5, (dir + "/none.caf").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/none.caf"));
    reset_audio_slots();
    std::filesystem::remove_all(dir);
}

}  // namespace
