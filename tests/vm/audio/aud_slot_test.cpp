// Slot allocation, sample access, recording, CAF3 through cells and the
// three-layer program text.
#include <climits>

#include "tests/vm/audio/audio_rows.h"

namespace {

// Runs small programs against preset audio slots and compares the final stack and the slot
// contents with expected values. The opcode rows go through expect_aud_row, which frees the slot
// table, presets samples into slots 0, 1 and so on, runs the program and checks the results.
// Further tests take samples through the CAF3 encode and decode opcodes, call aud_reserve directly
// on the slot arrays, and compare printed three-layer text. Slots are named by handles counted
// from 40000, so H0 is slot 0 and H1 is slot 1.
constexpr int32_t H0 = 40000;
constexpr int32_t H1 = 40001;

class AudSlotOps : public testing::TestWithParam<AudRow> {};
// Rows may run in any order, because run_audio frees the whole slot table before it presets the
// row's own samples.
TEST_P(AudSlotOps, Row) { expect_aud_row(GetParam()); }

// The parentheses matter: this is one sample of value 0, while braces would make two samples, 1
// and 0. Eight copies fill the slot table.
const std::vector<int16_t> kEight(1, 0);

// The last lists in a row are the final stack, bottom first, and optional slot contents. Lengths
// are rate x 10 up to 960000, so 100000 gives 960000 and not 1000000. Peak is in thousandths of
// full scale: 16384 of 32768 gives 500. A sparse write of 1000 stores sample 32 and reads back as
// 1000, while 31 stores 0. Recording holds five seconds, so rate 2 leaves room for ten frames;
// each accepted frame returns the new count and a refused one returns -1.
INSTANTIATE_TEST_SUITE_P(
    Rows, AudSlotOps,
    testing::Values(
        // rate 0 and channels 0 fall back to a 48 kHz mono slot of 10 s.
        AudRow{"init_defaults", {}, {0, 0, "AUD_INIT", "DUP", "AUD_LEN2", "SWAP", "AUD_RATE2"}, {480000, 48000}},
        AudRow{"init_caps_at_slot_limit", {}, {100000, 1, "AUD_INIT", "AUD_LEN2"}, {960000}},
        // rate x 10 must not wrap in 32 bits.
        AudRow{"init_huge_rate", {}, {INT_MAX, 1, "AUD_INIT", "AUD_LEN2"}, {960000}},
        AudRow{"init_takes_lowest_free", {{1}, {2}}, {8000, 1, "AUD_INIT"}, {40002}},
        AudRow{"ninth_init_fails_until_one_is_freed",
               {kEight, kEight, kEight, kEight, kEight, kEight, kEight, kEight},
               {8000, 1, "AUD_INIT", 40003, "AUD_FREE2", 8000, 1, "AUD_INIT"},
               {-1, 1, 40003}},
        AudRow{"free_twice", {{1}}, {H0, "AUD_FREE2", H0, "AUD_FREE2", H0, "AUD_LEN2"}, {1, -1, -1}},

        AudRow{"sample_reads",
               {{5, -7, 9}},
               {H0, 1, "AUD_SAMPLE", H0, 2, "AUD_SAMPLE", H0, 3, "AUD_SAMPLE", H0, -1, "AUD_SAMPLE"},
               {-7, 9, 0, 0}},
        AudRow{"sample_bad_handles",
               {{5}},
               {39999, 0, "AUD_SAMPLE", 40008, 0, "AUD_SAMPLE", INT_MIN, 0, "AUD_SAMPLE", INT_MAX, 0, "AUD_SAMPLE", H1,
                0, "AUD_SAMPLE"},
               {0, 0, 0, 0, 0}},
        AudRow{"sample_write_clamps_and_bounds",
               {{0, 0, 0}},
               {H0, 2,  70000, "AUD_SAMPLE_W", H0, 0, -70000, "AUD_SAMPLE_W", H0, 3, 1, "AUD_SAMPLE_W",
                H0, -1, 1,     "AUD_SAMPLE_W", H1, 0, 1,      "AUD_SAMPLE_W"},
               {1, 1, -1, -1, -1},
               {{0, {-32768, 0, 32767}}}},
        AudRow{"sparse_round_trip",
               {{0, 0, 0, 0}},
               {H0,
                0,
                1000,
                "AUD_SPARSE_W",
                H0,
                0,
                "AUD_SPARSE_R",
                H0,
                1,
                -1000,
                "AUD_SPARSE_W",
                H0,
                1,
                "AUD_SPARSE_R",
                H0,
                2,
                31,
                "AUD_SPARSE_W",
                H0,
                3,
                INT_MAX,
                "AUD_SPARSE_W"},
               {1, 1000, 1, -1000, 1, 1},
               {{0, {32, -32, 0, 32767}}}},
        AudRow{"sparse_bounds",
               {{7}},
               {H0, 1, 5, "AUD_SPARSE_W", H0, 1, "AUD_SPARSE_R", H0, -1, "AUD_SPARSE_R", 40009, 0, "AUD_SPARSE_R"},
               {-1, -1, -1, -1}},
        AudRow{"mute", {{1, -2, 3}}, {H0, "AUD_MUTE", 40007, "AUD_MUTE"}, {}, {{0, {0, 0, 0}}}},
        AudRow{"peak",
               {{-32768, 5}, {16384, -100}, {}},
               {H0, "AUD_PEAK", H1, "AUD_PEAK", 40002, "AUD_PEAK", 40005, "AUD_PEAK"},
               {1000, 500, 0, 0}},

        // Rate 1: room for five frames, the sixth is refused.
        AudRow{"record_fills_five_seconds",
               {},
               {H0,
                1,
                1,
                "AUD_REC_START",
                H0,
                10,
                "AUD_REC_FRAME",
                H0,
                99999,
                "AUD_REC_FRAME",
                H0,
                -99999,
                "AUD_REC_FRAME",
                H0,
                4,
                "AUD_REC_FRAME",
                H0,
                5,
                "AUD_REC_FRAME",
                H0,
                6,
                "AUD_REC_FRAME",
                H0,
                "AUD_REC_STOP"},
               {1, 1, 2, 3, 4, 5, -1, 5},
               {{0, {10, 32767, -32768, 4, 5}}}},
        // A slot made for two samples must grow before ten frames go in.
        AudRow{"record_grows_small_buffer",
               {{1, 2}},
               {H0,
                2,
                1,
                "AUD_REC_START",
                "POP",
                H0,
                1,
                "AUD_REC_FRAME",
                "POP",
                H0,
                2,
                "AUD_REC_FRAME",
                "POP",
                H0,
                3,
                "AUD_REC_FRAME",
                "POP",
                H0,
                4,
                "AUD_REC_FRAME",
                "POP",
                H0,
                5,
                "AUD_REC_FRAME",
                "POP",
                H0,
                6,
                "AUD_REC_FRAME",
                "POP",
                H0,
                7,
                "AUD_REC_FRAME",
                "POP",
                H0,
                8,
                "AUD_REC_FRAME",
                "POP",
                H0,
                9,
                "AUD_REC_FRAME",
                "POP",
                H0,
                10,
                "AUD_REC_FRAME",
                H0,
                11,
                "AUD_REC_FRAME",
                H0,
                "AUD_RATE2"},
               {10, -1, 2},
               {{0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}}},
        AudRow{"record_defaults_and_huge_rate",
               {},
               {H0, 0, 0, "AUD_REC_START", H0, "AUD_RATE2", H0, "AUD_LEN2", H1, INT_MAX, 2, "AUD_REC_START", H1,
                "AUD_RATE2", H1, 7, "AUD_REC_FRAME"},
               {1, 48000, 0, 1, INT_MAX, 1}},
        AudRow{"record_bad_handles",
               {},
               {39999, 8000, 1, "AUD_REC_START", 40008, 8000, 1, "AUD_REC_START", H0, 5, "AUD_REC_FRAME", H0,
                "AUD_REC_STOP", 40001, "AUD_LEN2", 40001, "AUD_RATE2"},
               {-1, -1, -1, 0, -1, -1}}),
    aud_row_name);

// CAF3 through cells: the encoded cubes decode to the same samples, and the
// upward area advances past them.
TEST(AudCaf3, EncodeDecodeRoundTrip) {
    std::vector<int16_t> x;
    // The remainder is 0 to 65535, so after the subtraction the value fits int16_t and the cast
    // loses nothing. The samples jump across the whole range: -32768, -24849, and so on.
    for (int i = 0; i < 300; ++i) x.push_back(static_cast<int16_t>((i * 7919) % 65536 - 32768));
    x[10] = 32767;
    x[11] = -32768;
    // AUD_ENCODE leaves an address and a count. DUP2 keeps that pair on the stack while AUD_DECODE
    // consumes the copy together with the rate and leaves a new handle. The second encode adds
    // another pair, which makes five values in all.
    ProgramSpec spec({H0, "AUD_ENCODE", "DUP2", 22050, "AUD_DECODE", H0, "AUD_ENCODE"});
    const ProgramResult r = run_audio({x}, spec);
    // Stops the test here on a short stack, since the checks below index v up to 4.
    ASSERT_EQ(r.stack.size(), 5u) << r.err;
    const std::vector<int32_t> v = r.ints();
    EXPECT_GT(v[1], 5);
    EXPECT_EQ(v[2], H1);
    EXPECT_EQ(v[3], v[0] + v[1]) << "the second list starts after the first";
    EXPECT_EQ(v[4], v[1]);
    EXPECT_EQ(slot_samples(1), x);
    EXPECT_EQ(aud_rate[1], 22050);
}

TEST(AudCaf3, BadOperandsGiveEmptyResults) {
    // SWAP and POP drop the address, so only the count of the refused encode stays. The decodes
    // get impossible addresses and counts, yet AUD_LEN2 answers 0. A handle without a slot would
    // answer -1, so the decode must still have made an empty slot.
    const ProgramResult r =
        run_audio({}, ProgramSpec({39999, "AUD_ENCODE", "SWAP", "POP", -5, 1000000000, 0, "AUD_DECODE", "AUD_LEN2",
                                   INT_MAX, INT_MIN, -1, "AUD_DECODE", "AUD_LEN2"}));
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{0, 0, 0})) << r.err;
}

// Growing a slot for recording keeps what is in use, cuts nothing it does
// not have to, and never claims room the buffer lacks.
TEST(AudReserve, GrowsKeepsAndRefuses) {
    // This test bypasses run_audio, so it must clear slots left by earlier tests itself;
    // preset_slot then takes slot 0.
    free_all_slots();
    ASSERT_EQ(preset_slot({4, 5, 6}), 0);
    EXPECT_EQ(aud_reserve(0, 2), 3);  // already large enough: kept as is
    EXPECT_EQ(aud_reserve(0, 10), 10);
    EXPECT_EQ(aud_cap[0], 10);
    EXPECT_EQ(slot_samples(0), (std::vector<int16_t>{4, 5, 6}));
    // An oversized request is cut to the maximum and returns the room really granted, so callers
    // must use the result and not the size they asked for.
    EXPECT_EQ(aud_reserve(0, INT_MAX), AUD_MAX_SAMPLES);
    EXPECT_EQ(aud_reserve(3, 5), 5);  // a free slot gets a buffer
    EXPECT_NE(aud_data[3], nullptr);
    // Reserving gives room, not samples: the length stays 0 until something is written.
    EXPECT_EQ(aud_len[3], 0);
    EXPECT_EQ(aud_reserve(8, 5), -1);
    EXPECT_EQ(aud_reserve(-1, 5), -1);
    EXPECT_EQ(aud_reserve(1, -5), -1);
    // The refused negative size must not have left a buffer in the free slot 1.
    EXPECT_EQ(aud_data[1], nullptr);
    aud_free(3);
    EXPECT_EQ(aud_cap[3], 0);
}

struct EmitRow {
    std::string name;
    int32_t text, data, op;
    std::string out;
};
// GoogleTest finds this function by name lookup and prints the row's name in failure messages.
void PrintTo(const EmitRow& row, std::ostream* os) { *os << row.name; }

class AudEmit3Layer : public testing::TestWithParam<EmitRow> {};
TEST_P(AudEmit3Layer, Row) {
    const EmitRow& row = GetParam();
    const ProgramResult r = run_audio({}, ProgramSpec({row.text, row.data, row.op, "EMIT_3LAYER"}));
    EXPECT_EQ(r.out, row.out);
    // EMIT_3LAYER must consume its three operands and push nothing.
    EXPECT_TRUE(r.stack.empty());
}

// Padding for the 24 value trits of a cube, written lowest first with O for 0, T for +1 and A for
// -1. Three trits for layer, type and kind follow, then a closing U.
const std::string O18(18, 'O');
const std::string O21(21, 'O');
const std::string O23(23, 'O');
// text 1 (layer +1, type 0, kind -1), data 0 with trit 23 set (0, +1, -1).
const std::string kText1 = "T" + O23 + "TOA" + "U";
const std::string kData0 = O23 + "T" + "OTA" + "U";

// In the first row AAT reads -1 - 3 + 9 = 5. In the second, each pair of trits is a base-9 digit
// less 4: OA is -3, so digit 1, and AA is -4, so digit 0. Opcode 729 needs a fourth base-9 digit,
// so the last row falls back to an integer cube holding -1.
INSTANTIATE_TEST_SUITE_P(Rows, AudEmit3Layer,
                         testing::Values(
                             // op 5 = 9 - 3 - 1: an integer cube with its layer byte -1.
                             EmitRow{"integer_op", 1, 0, 5, kText1 + kData0 + "AAT" + O21 + "ATT" + "U"},
                             // op -1: the instruction cube of opcode 1 (digits 1, 0, 0).
                             EmitRow{"opcode_cube", 1, 0, -1, kText1 + kData0 + "OAAAAA" + O18 + "AOO" + "U"},
                             EmitRow{"below_opcode_range", 1, 0, -729, kText1 + kData0 + "A" + O23 + "ATT" + "U"}),
                         [](const testing::TestParamInfo<EmitRow>& info) { return info.param.name; });

}  // namespace
