#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "services/audio/caf3_codec.h"
#include "services/audio/caf3_pack.h"
#include "tests/services/audio/audio_test_support.h"

namespace {

constexpr int32_t kCells = 4096;

class Caf3Codec : public ::testing::Test {
protected:
    SmallCells cells_{kCells};
    void SetUp() override { reset_audio_slots(); }
    void TearDown() override { reset_audio_slots(); }

    // Puts the samples in a fresh slot and encodes it at cell a.
    int32_t encode(const std::vector<int16_t>& x, int32_t a = 0, int32_t rate = 48000, int64_t limit = CAF3_NO_LIMIT) {
        reset_audio_slots();
        const int slot = aud_alloc(rate, 1, static_cast<int32_t>(x.size()));
        EXPECT_EQ(slot, 0);
        if (!x.empty()) std::memcpy(aud_data[slot], x.data(), x.size() * sizeof(int16_t));
        return aud_encode_caf(slot, a, limit);
    }

    // Decodes into a slot of the given capacity; returns the samples decoded.
    std::vector<int16_t> decode(int32_t a, int32_t ncubes, int32_t capacity) {
        reset_audio_slots();
        const int slot = aud_alloc(48000, 1, capacity);
        EXPECT_EQ(slot, 0);
        aud_decode_caf(a, ncubes, slot);
        return std::vector<int16_t>(aud_data[slot], aud_data[slot] + aud_len[slot]);
    }

    static std::vector<int8_t> trits(const Cube& c, int from, int n) { return {c.t + from, c.t + from + n}; }
    static int32_t val(int32_t cell) { return cube_to_int(&memory[cell]); }
};

using T3 = std::vector<int8_t>;

TEST_F(Caf3Codec, HeaderCubesAndSequenceSizes) {
    struct Row {
        const char* name;
        std::vector<int16_t> x;
        int32_t cubes;
        int32_t first, second;  // the two sample cubes
    };
    const std::vector<Row> rows = {
        {"two samples", {7, -3}, 6, 7, -3},
        {"one sample fills both sample cubes", {9}, 6, 9, 9},
        {"empty slot", {}, 6, 0, 0},
        {"fifty zeros: two blocks of one data cube", std::vector<int16_t>(50, 0), 10, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(encode(r.x, 0, 22050), r.cubes);
        const Cube& magic = memory[0];
        EXPECT_EQ(trits(magic, 0, 8), (T3{0, -1, 1, 1, 1, -1, 1, 0}));
        EXPECT_EQ(val(0), CAF3_MAGIC_VALUE);
        EXPECT_EQ(magic.layer, 0);
        EXPECT_EQ(magic.type, 1);
        EXPECT_EQ(magic.kind, 1);
        EXPECT_EQ(val(1), 22050);
        EXPECT_EQ(val(2), static_cast<int32_t>(r.x.size()));
        EXPECT_EQ(val(3), r.first);
        EXPECT_EQ(val(4), r.second);
        EXPECT_EQ(val(r.cubes - 1), r.cubes);  // trailer counts itself
        EXPECT_LE(r.cubes, caf3_max_cubes(static_cast<int64_t>(r.x.size())));
        EXPECT_EQ(decode(0, r.cubes, static_cast<int32_t>(r.x.size())), r.x);
    }
}

TEST_F(Caf3Codec, PartialLastCubeCarriesItsLength) {
    // 0, 0, 5: one residual 5 = (-1, -1, +1), width 3, a 3-trit last cube.
    ASSERT_EQ(encode({0, 0, 5}), 8);
    const Cube& h = memory[5];
    EXPECT_EQ(h.kind, 0);
    EXPECT_EQ(h.layer, 0);
    EXPECT_EQ(h.type, 1);
    EXPECT_EQ(cube_to_int(&h), 3 + 1 * 81 + 6561);  // w = 3, c = 1, t8 = +1
    const Cube& d = memory[6];
    EXPECT_EQ(trits(d, 0, 4), (T3{-1, -1, 1, 0}));
    EXPECT_EQ(d.layer, 1);
    EXPECT_EQ(d.type, 1);
    EXPECT_EQ(d.kind, 1);
    EXPECT_EQ(trits(d, 21, 3), (T3{-1, 0, -1}));  // 3 - 13 = -10
    EXPECT_EQ(val(7), 8);
    EXPECT_EQ(decode(0, 8, 3), (std::vector<int16_t>{0, 0, 5}));

    // 19 zeros: 17 residuals of width 1, a 17-trit last cube.
    ASSERT_EQ(encode(std::vector<int16_t>(19, 0)), 8);
    EXPECT_EQ(memory[6].layer, 1);
    EXPECT_EQ(trits(memory[6], 21, 3), (T3{1, 1, 0}));  // 17 - 13 = 4
}

TEST_F(Caf3Codec, LastCubesOf22And23TritsRoundTripExactly) {
    std::vector<int16_t> x23(23, 0), x24(24, 0), w2(13, 0);
    x23.push_back(1);  // 22 residuals, the last one +1 in stream position 21
    x24.push_back(1);  // 23 residuals, the last one +1 in stream position 22
    for (int i = 0; i < 13; ++i) w2[i] = static_cast<int16_t>((i * i * 7) % 9 - 4);  // 11 residuals of width 2
    for (const auto* x : {&x23, &x24}) {
        const int32_t n = encode(*x);
        ASSERT_EQ(n, 8);
        EXPECT_EQ(memory[6].layer, 0) << "written as a full data cube";
        EXPECT_EQ(decode(0, n, static_cast<int32_t>(x->size())), *x);
    }
    const int32_t n = encode(w2);
    EXPECT_EQ(decode(0, n, 13), w2);
}

TEST_F(Caf3Codec, ExtremeSamplesNeedTwelveTrits) {
    const std::vector<int16_t> x = {32767, -32768, 32767};
    const int32_t n = encode(x);
    ASSERT_EQ(n, 8);  // 12 trits fit one partial cube
    EXPECT_EQ(cube_to_int(&memory[5]) % 81, 12);
    EXPECT_EQ(decode(0, n, 3), x);
    // The residual 131070 sits in the stream as its 12 digits.
    Cube expect;
    int_to_cube(&expect, 131070);
    EXPECT_EQ(trits(memory[6], 0, 12), trits(expect, 0, 12));
}

TEST_F(Caf3Codec, RoundTripsEveryLengthUpTo80) {
    std::mt19937 rng(20261212);
    for (int len = 1; len <= 80; ++len) {
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<int16_t> x(static_cast<size_t>(len));
            for (auto& s : x) {
                if (kind == 0) s = static_cast<int16_t>(rng() % 21) - 10;  // narrow residuals
                else if (kind == 1) s = static_cast<int16_t>(rng());       // full range
                else s = (rng() & 1) ? 32767 : -32768;                     // widest residuals
            }
            SCOPED_TRACE(::testing::Message() << "length " << len << " kind " << kind);
            const int32_t n = encode(x);
            ASSERT_GT(n, 0);
            EXPECT_EQ(val(n - 1), n);
            EXPECT_EQ(decode(0, n, len), x);
        }
    }
}

// The table packer against the digit-by-digit one: every residual the
// encoder can meet at every width that holds it, alone and as the last of a
// full block (where a table row runs into the slack).
TEST(Caf3Pack, TablePackerMatchesDigitByDigit) {
    constexpr int32_t kReach[13] = {0, 1, 4, 13, 40, 121, 364, 1093, 3280, 9841, 29524, 88573, 265720};
    int8_t got[12 * CAF3_BLOCK + CAF3_PACK_SLACK], want[12 * CAF3_BLOCK];
    for (int w = 1; w <= 12; ++w) {
        const int32_t top = std::min<int32_t>(kReach[w], 131070);
        int32_t block[CAF3_BLOCK];
        for (int32_t v = -top; v <= top; ++v) {
            if (v % 61 == 0 || v == top || v == -top) {
                for (int j = 0; j < CAF3_BLOCK; ++j) block[j] = (v * (j + 1)) % (top + 1);
                block[CAF3_BLOCK - 1] = v;
                caf3_pack_trits(block, CAF3_BLOCK, w, got);
                caf3_pack_trits_by_digit(block, CAF3_BLOCK, w, want);
                ASSERT_EQ(std::memcmp(got, want, static_cast<size_t>(w) * CAF3_BLOCK), 0)
                    << "width " << w << " value " << v;
            }
            caf3_pack_trits(&v, 1, w, got);
            caf3_pack_trits_by_digit(&v, 1, w, want);
            ASSERT_EQ(std::memcmp(got, want, static_cast<size_t>(w)), 0) << "width " << w << " value " << v;
        }
    }
}

// Files written by the encoder must stay byte for byte what it has always
// written: each row's cells (every byte of every cube) hash to the value the
// digit-by-digit encoder produced for the same seeded input.
TEST_F(Caf3Codec, EncodedCellsStayByteIdentical) {
    struct Row {
        const char* name;
        int len;
        int kind;  // 0 narrow noise, 1 full-range noise, 2 extremes, 3 slow sine, 4 silence then a step
        uint64_t hash;
    };
    const Row rows[] = {
        {"narrow", 1000, 0, 14635343165530555863ull},  {"full range", 999, 1, 4084508886667567272ull},
        {"extremes", 517, 2, 13050450291797214064ull}, {"sine", 2000, 3, 1976645385942161588ull},
        {"step", 77, 4, 3148913917441144126ull},       {"short", 3, 1, 13715880382734655717ull},
    };
    for (const Row& r : rows) {
        const std::vector<int16_t> x = codec_test_signal(r.len, r.kind, static_cast<uint32_t>(r.len * 7 + r.kind));
        const int32_t n = encode(x);
        uint64_t h = 1469598103934665603ull;
        for (int32_t c = 0; c < n; ++c) {
            const auto* b = reinterpret_cast<const unsigned char*>(&memory[c]);
            for (size_t k = 0; k < sizeof(Cube); ++k) h = (h ^ b[k]) * 1099511628211ull;
        }
        EXPECT_EQ(h, r.hash) << r.name;
    }
}

TEST_F(Caf3Codec, EncodingStopsAtTheCellLimit) {
    std::vector<int16_t> x(60);
    for (int i = 0; i < 60; ++i) x[static_cast<size_t>(i)] = static_cast<int16_t>(i * i);
    const int32_t full = encode(x, 100);
    ASSERT_GT(full, 8);
    // The memory's end: only magic, rate and count fit.
    Cube sentinel;
    int_to_cube(&sentinel, 424242);
    EXPECT_EQ(encode(x, kCells - 3), 3);
    EXPECT_EQ(val(kCells - 3), CAF3_MAGIC_VALUE);
    EXPECT_EQ(val(kCells - 1), 60);
    // A caller's limit (the lowest cell the heap uses) stops it the same way.
    memory[105] = sentinel;
    EXPECT_EQ(encode(x, 100, 48000, 105), 5);
    EXPECT_EQ(val(105), 424242);
    EXPECT_EQ(encode(x, kCells), 0);
    EXPECT_EQ(encode(x, -1), 0);
    // A slot outside the table or without a buffer writes nothing.
    EXPECT_EQ(aud_encode_caf(8, 0), 0);
    EXPECT_EQ(aud_encode_caf(-1, 0), 0);
    EXPECT_EQ(aud_encode_caf(5, 0), 0);
}

// Collects the runs a converter would pack; refuses the run numbered
// `refuse` (counting from 0; -1 takes everything).
class CollectRuns final : public Caf3Output {
public:
    explicit CollectRuns(int refuse = -1) : refuse_(refuse) {}
    bool take(const Cube* cubes, int32_t n) override {
        if (runs++ == refuse_) return false;
        got.insert(got.end(), cubes, cubes + n);
        return true;
    }
    std::vector<Cube> got;
    int runs = 0;

private:
    int refuse_;
};

// Handed over in runs, the sequence is the cells' cube for cube: short
// slots, and ones long enough to span several runs.
TEST_F(Caf3Codec, RunsCarryTheCubesOfTheCells) {
    struct Row {
        const char* name;
        int len;
        int kind;  // 0 a slow ramp, 1 full-range noise (13 cubes a block), 2 silence (2 cubes a block)
        int runs;
    };
    const Row rows[] = {
        {"empty", 0, 0, 1},
        {"one sample", 1, 0, 1},
        {"ramp", 300, 0, 1},
        {"noise, one run", 3000, 1, 1},
        {"noise, two runs", 6000, 1, 2},
        // 1021 blocks of 2 cubes with the 6 around them: the trailer fills the first run exactly.
        {"silence, exactly one full run", 2 + 24 * 1021, 2, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::mt19937 rng(static_cast<uint32_t>(r.len + 5));
        std::vector<int16_t> x(static_cast<size_t>(r.len));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = r.kind == 0 ? static_cast<int16_t>(3 * i) : r.kind == 1 ? static_cast<int16_t>(rng()) : int16_t{0};
        const int32_t n = encode(x);
        ASSERT_GT(n, 0);
        if (r.kind == 2) {
            EXPECT_EQ(n, 2048);
        }
        CollectRuns out;
        ASSERT_EQ(aud_encode_caf_to(0, out), n);
        EXPECT_EQ(out.runs, r.runs);
        ASSERT_EQ(out.got.size(), static_cast<size_t>(n));
        EXPECT_EQ(std::memcmp(out.got.data(), memory, static_cast<size_t>(n) * sizeof(Cube)), 0);
    }
}

TEST_F(Caf3Codec, RefusedRunEndsTheEncoding) {
    std::vector<int16_t> x(6000);
    std::mt19937 rng(9);
    for (auto& s : x) s = static_cast<int16_t>(rng());
    encode(x);
    for (int refuse : {0, 1}) {
        CollectRuns out(refuse);
        EXPECT_EQ(aud_encode_caf_to(0, out), 0) << refuse;
        EXPECT_EQ(out.runs, refuse + 1) << refuse;
    }
    CollectRuns none;
    EXPECT_EQ(aud_encode_caf_to(5, none), 0);
    EXPECT_EQ(aud_encode_caf_to(8, none), 0);
    EXPECT_EQ(none.runs, 0);
}

TEST_F(Caf3Codec, FedPieceByPieceTheEncoderWritesTheCells) {
    std::mt19937 rng(41);
    for (int len : {0, 1, 2, 3, 26, 27, 5000}) {
        std::vector<int16_t> x(static_cast<size_t>(len));
        for (auto& v : x) v = static_cast<int16_t>(rng());
        const int32_t n = encode(x, 0, 22050);
        ASSERT_GT(n, 0);
        // Pieces that split the two header samples, the 24-residual blocks
        // and the runs of cubes every way.
        for (int piece : {1, 2, 3, 23, 24, 25, 1000, len + 1}) {
            SCOPED_TRACE(::testing::Message() << "length " << len << ", pieces of " << piece);
            CollectRuns out;
            Caf3Encoder enc(22050, len, out);
            ASSERT_TRUE(enc.ok());
            for (int i = 0; i < len; i += piece) ASSERT_TRUE(enc.feed(x.data() + i, std::min(piece, len - i)));
            ASSERT_EQ(enc.finish(), n);
            ASSERT_EQ(out.got.size(), static_cast<size_t>(n));
            EXPECT_EQ(std::memcmp(out.got.data(), memory, static_cast<size_t>(n) * sizeof(Cube)), 0);
        }
    }
    CollectRuns refused(0);
    std::vector<int16_t> x(6000, 7);
    Caf3Encoder enc(48000, 6000, refused);
    enc.feed(x.data(), 6000);
    EXPECT_EQ(enc.finish(), 0);
}

// The cells from `from` to the end of the memory, in runs of `run` cubes.
class CellRuns final : public Caf3Input {
public:
    CellRuns(int32_t from, int32_t run) : next_(from), run_(run) {}
    const Cube* next(int32_t* n) override {
        if (next_ >= MEM_MAX) return nullptr;
        *n = std::min(run_, MEM_MAX - next_);
        const Cube* c = &memory[next_];
        next_ += *n;
        return c;
    }

private:
    int32_t next_;
    int32_t run_;
};

class CollectSamples final : public Caf3SampleOutput {
public:
    bool take(const int16_t* x, int32_t n) override {
        got.insert(got.end(), x, x + n);
        return true;
    }
    std::vector<int16_t> got;
};

TEST_F(Caf3Codec, StreamedDecodingMatchesTheCells) {
    std::mt19937 rng(43);
    std::vector<int16_t> x(9000);
    for (auto& v : x) v = static_cast<int16_t>(rng() % 3001) - 1500;
    const int32_t at = 100;
    const int32_t n = encode(x, at);
    ASSERT_GT(n, 600);
    // Foreign cells in the middle: any byte values, headers of any width.
    for (int i = 0; i < 400; ++i)
        memory[at + 300 + static_cast<int32_t>(rng() % 200)].t[rng() % 24] = static_cast<int8_t>(rng());
    struct Row {
        const char* name;
        int32_t ncubes;
        int32_t cap;
    };
    const Row rows[] = {{"whole", n, 9000},
                        {"small slot", n, 5000},
                        {"cut sequence", n / 2, 9000},
                        {"past the memory", kCells, 20000},
                        {"header only", 5, 9000},
                        {"no cubes", 0, 3}};
    for (const Row& r : rows) {
        const std::vector<int16_t> want = decode(at, r.ncubes, r.cap);
        for (int32_t run : {1, 7, kCells}) {
            SCOPED_TRACE(::testing::Message() << r.name << ", runs of " << run);
            CellRuns in(at, run);
            CollectSamples out;
            EXPECT_EQ(caf3_decode_stream(in, r.ncubes, r.cap, out), static_cast<int64_t>(want.size()));
            EXPECT_TRUE(out.got == want);
        }
    }
}

TEST_F(Caf3Codec, DecodingRangesThatLeaveTheMemory) {
    std::vector<int16_t> x(40);
    for (int i = 0; i < 40; ++i) x[static_cast<size_t>(i)] = static_cast<int16_t>(1000 - 37 * i * i % 2000);
    const int32_t at = kCells - 100;
    const int32_t n = encode(x, at);
    ASSERT_GT(n, 6);
    struct Row {
        const char* name;
        int32_t a, ncubes;
        size_t expect_len;
    };
    const std::vector<Row> rows = {
        {"negative start", -1, 50, 0},
        {"start two cells before the end", kCells - 2, 50, 0},
        {"header ends on the memory's last cell", kCells - 5, 50, 2},
        {"count far past the memory's end", at, 2147483647, 40},
        {"negative count: header samples only", at, -7, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(decode(r.a, r.ncubes, 40).size(), r.expect_len);
    }
    EXPECT_EQ(decode(at, 2147483647, 40), x);
}

// Builds a block header cube with the raw width and count fields.
Cube header(int32_t w, int32_t c) {
    Cube h;
    std::memset(&h, 0, sizeof h);
    int_to_trits_at(w, h.t, 0, 4);
    int_to_trits_at(c, h.t, 4, 4);
    h.t[8] = 1;
    h.type = 1;
    return h;
}

Cube data(std::initializer_list<int8_t> t) {
    Cube d;
    std::memset(&d, 0, sizeof d);
    int i = 0;
    for (int8_t v : t) d.t[i++] = v;
    d.type = 1;
    d.kind = 1;
    return d;
}

TEST_F(Caf3Codec, DecoderToleratesForeignSequences) {
    // Count cube 100, capacity 40: the capacity wins.
    std::vector<int16_t> ramp(100);
    for (int i = 0; i < 100; ++i) ramp[static_cast<size_t>(i)] = static_cast<int16_t>(3 * i - 150);
    int32_t n = encode(ramp);
    EXPECT_EQ(decode(0, n, 40), std::vector<int16_t>(ramp.begin(), ramp.begin() + 40));
    // Count cube 0 or below: the capacity alone is the limit.
    for (int32_t count : {0, -3}) {
        n = encode(ramp);
        int_to_cube(&memory[2], count);
        EXPECT_EQ(decode(0, n, 60), std::vector<int16_t>(ramp.begin(), ramp.begin() + 60)) << count;
    }
    // Sample cubes beyond 16 bits keep their low 16 bits.
    n = encode({1, 2});
    int_to_cube(&memory[3], 40000);
    int_to_cube(&memory[4], -40000);
    EXPECT_EQ(decode(0, n, 2), (std::vector<int16_t>{-25536, 25536}));

    // An integer cube between blocks is skipped.
    std::vector<int16_t> x(60);
    for (int i = 0; i < 60; ++i) x[static_cast<size_t>(i)] = static_cast<int16_t>((i * 7919) % 301 - 150);
    n = encode(x);
    int32_t second = -1;
    for (int32_t p = 6; p < n - 1 && second < 0; ++p)
        if (memory[p].kind == 0 && memory[p].t[8] == 1) second = p;
    ASSERT_GT(second, 0);
    std::memmove(&memory[second + 1], &memory[second], static_cast<size_t>(n - second) * sizeof(Cube));
    int_to_cube(&memory[second], 12345);
    EXPECT_EQ(decode(0, n + 1, 60), x);
}

// What the decoder must rebuild from two start samples and a residual list.
std::vector<int16_t> rebuild(int16_t x0, int16_t x1, const std::vector<int32_t>& r) {
    std::vector<int16_t> x = {x0, x1};
    for (int32_t v : r) {
        const int64_t s = static_cast<int64_t>(v) + 2 * x[x.size() - 1] - x[x.size() - 2];
        x.push_back(static_cast<int16_t>(std::clamp<int64_t>(s, -32768, 32767)));
    }
    return x;
}

Cube partial(std::initializer_list<int8_t> t) {
    Cube p = data(t);
    p.layer = 1;
    int_to_trits_at(static_cast<int32_t>(t.size()) - 13, p.t, 21, 3);
    return p;
}

TEST_F(Caf3Codec, DecoderCapsHeaderFieldsAndCubeLengths) {
    auto start = [](int16_t x0, int16_t x1, std::vector<Cube> body) {
        std::memset(memory, 0, 64 * sizeof(Cube));
        int_to_cube(&memory[1], 48000);
        int_to_cube(&memory[2], 0);
        int_to_cube(&memory[3], x0);
        int_to_cube(&memory[4], x1);
        for (size_t i = 0; i < body.size(); ++i) memory[5 + i] = body[i];
        return static_cast<int32_t>(6 + body.size());  // with the trailer
    };
    std::vector<int32_t> r(24, 0);

    // Width field 20 is read as 16 trits a residual: residual 1 starts at stream position 16.
    Cube d0 = data({1});
    d0.t[16] = 1;
    int32_t n = start(0, 0, {header(20, 2), d0, data({})});
    EXPECT_EQ(decode(0, n, 4), rebuild(0, 0, {1, 1}));

    // Count field 0 or -3 means 24 residuals.
    for (int32_t c : {0, -3}) {
        n = start(5, 10, {header(1, c), data({0})});
        EXPECT_EQ(decode(0, n, 100), rebuild(5, 10, r)) << c;
    }

    // A rebuilt sample beyond 16 bits is clamped.
    n = start(32767, 32767, {header(1, 1), partial({1})});
    EXPECT_EQ(decode(0, n, 3), (std::vector<int16_t>{32767, 32767, 32767}));
    n = start(-32768, -32768, {header(1, 1), partial({-1})});
    EXPECT_EQ(decode(0, n, 3), (std::vector<int16_t>{-32768, -32768, -32768}));

    // A stream cut short by the end bound rebuilds from zero trits.
    n = start(0, 10, {header(1, 24), partial({1, 1})});
    std::vector<int32_t> cut(24, 0);
    cut[0] = cut[1] = 1;
    EXPECT_EQ(decode(0, n, 100), rebuild(0, 10, cut));

    // A length field above 24 counts as 24: the next cube starts residual 12.
    Cube big = data({});
    big.layer = 1;
    big.t[20] = 0;
    int_to_trits_at(13, big.t, 21, 3);  // t21..t23 = +1 +1 +1: 26 trits claimed
    n = start(0, 0, {header(2, 24), big, data({1})});
    std::vector<int32_t> wide(24, 0);
    wide[10] = 3;  // positions 20, 21 = 0, +1
    wide[11] = 4;  // positions 22, 23 = +1, +1
    wide[12] = 1;  // position 24 = the next cube's t0
    EXPECT_EQ(decode(0, n, 26), rebuild(0, 0, wide));

    // A kind -1 cube is always 24 trits, whatever its layer says.
    Cube chain = partial({0, 0, 0});
    chain.kind = -1;
    chain.t[10] = 1;
    n = start(0, 0, {header(1, 24), chain});
    std::vector<int32_t> full(24, 0);
    full[10] = 1;
    full[21] = -1;  // t21..t23 still hold -1, 0, -1
    full[23] = -1;
    EXPECT_EQ(decode(0, n, 26), rebuild(0, 0, full));
}

}  // namespace

// Samples pushed past 16 bits mid-block clamp and come back into range: the
// streamed decoder, which sums whole blocks unclamped when it can, must give
// the cells' samples exactly, block by block.
TEST_F(Caf3Codec, StreamedDecodingClampsLikeTheCells) {
    std::memset(memory, 0, 64 * sizeof(Cube));
    int_to_cube(&memory[1], 48000);
    int_to_cube(&memory[2], 0);
    struct Row {
        const char* name;
        int16_t x0, x1;
        int8_t trit;  // every residual of the first block: +-(3 + 1) with width 2
    };
    const Row rows[] = {
        {"over the top", 32000, 32700, -1}, {"under the bottom", -32000, -32700, 1}, {"in range", 100, 90, -1}};
    for (const Row& r : rows) {
        int_to_cube(&memory[3], r.x0);
        int_to_cube(&memory[4], r.x1);
        memory[5] = header(2, 24);
        // 48 trits: residual k is t[2k] + 3 t[2k+1], here 4 * trit for the
        // first twelve, then -4 * trit, pulling the samples back.
        Cube d0 = data({}), d1 = data({});
        for (int k = 0; k < 12; ++k) d0.t[2 * k] = d0.t[2 * k + 1] = r.trit;
        for (int k = 0; k < 12; ++k) d1.t[2 * k] = d1.t[2 * k + 1] = static_cast<int8_t>(-r.trit);
        memory[6] = d0;
        memory[7] = d1;
        memory[8] = header(1, 24);
        memory[9] = data({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
        const int32_t n = 11;  // with the trailer
        const std::vector<int16_t> want = decode(0, n, 100);
        ASSERT_EQ(want.size(), 50u) << r.name;
        for (int32_t run : {1, 3, kCells}) {
            CellRuns in(0, run);
            CollectSamples out;
            EXPECT_EQ(caf3_decode_stream(in, n, 100, out), 50) << r.name;
            EXPECT_TRUE(out.got == want) << r.name << ", runs of " << run;
        }
    }
}
