// Effects and synthesis on short slots: exact values where the arithmetic is
// integer, a tolerance of a few steps where a sine is involved.
#include <climits>
#include <cmath>

#include "tests/vm/audio/audio_rows.h"

namespace {

// Handles are 40000 plus the slot index, so H0 names the first slot a test loads and aud_len[0] or
// aud_data[0] shows its state. Programs are postfix: operands are pushed before the opcode name,
// and what stays on the stack is compared oldest first.
constexpr int32_t H0 = 40000;
// Second loaded slot, or the slot an opcode creates when a row loads just one: AUD_DELTA pushes
// this handle in delta_wraps.
constexpr int32_t H1 = 40001;

class AudFx : public testing::TestWithParam<AudRow> {};
TEST_P(AudFx, Row) { expect_aud_row(GetParam()); }

// Columns are name, loaded slots, program, pushed values, expected samples by slot index, and
// optionally a rate. Opcodes in one row run in sequence on the same slots, so later results build
// on earlier ones. In volume_clamps_and_truncates 20000 at 200 percent stops at 32767, then 50
// percent truncates it to 16383. In delta_wraps -32768 - 10 = -32778 wraps to 32758. In
// mix2_weighted the second mix reads slot 0 after the first changed it, and its weight of 500 acts
// as 200: 1000 * 0.5 + 2000 * 2 = 4500.
INSTANTIATE_TEST_SUITE_P(
    Rows, AudFx,
    testing::Values(
        AudRow{"gate",
               {{100, -50, 49, -100, -32768}},
               {H0, 50, "AUD_GATE", 40003, 50, "AUD_GATE"},
               {1, 0},
               {{0, {100, -50, 0, -100, -32768}}}},
        // |-32768| counts as 32768, so it is below 32769 as well.
        AudRow{"gate_everything", {{5, -32768}}, {H0, 32769, "AUD_GATE"}, {2}, {{0, {0, 0}}}},
        AudRow{"level", {{3, -4}, {}}, {H0, "AUD_LEVEL", H1, "AUD_LEVEL", 40005, "AUD_LEVEL"}, {3, 0, 0}},
        AudRow{"volume_unchanged_at_100", {{20000, -3}}, {H0, 100, "AUD_VOLUME"}, {}, {{0, {20000, -3}}}},
        AudRow{"volume_clamps_and_truncates",
               {{20000, -20000, 3, -3}},
               {H0, 200, "AUD_VOLUME", H0, 50, "AUD_VOLUME"},
               {},
               {{0, {16383, -16384, 3, -3}}}},
        AudRow{"volume_huge_percent", {{2, -2, 0}}, {H0, INT_MAX, "AUD_VOLUME"}, {}, {{0, {32767, -32768, 0}}}},
        // Steps 100, 600, 3300 and 0 over four differences.
        AudRow{"freq_bands",
               {{0, 100, 700, 4000, 4000}},
               {H0, 0, "AUD_FREQ", H0, 1, "AUD_FREQ", H0, 2, "AUD_FREQ", H0, 3, "AUD_FREQ"},
               {25, 150, 825, 0}},
        AudRow{"freq_full_swing_and_short", {{32767, -32768}, {9}}, {H0, 2, "AUD_FREQ", H1, 0, "AUD_FREQ"}, {65535, 0}},
        AudRow{"mix_clamps_into_new_slot",
               {{30000, -30000, 5}, {10000, -10000}},
               {H0, H1, "AUD_MIX", "DUP", "AUD_LEN2", 40003, H1, "AUD_MIX"},
               {40002, 2, -1},
               {{2, {32767, -32768}}}},
        // rate 3000 and cutoff 1000: alpha = 0.25.
        AudRow{"filter_low_pass", {{1000, 1000, 1000}}, {H0, 0, 1000, "AUD_FILTER"}, {}, {{0, {250, 437, 578}}}, 3000},
        AudRow{"filter_high_pass_decays",
               {{1000, 1000, 1000}},
               {H0, 1, 1000, "AUD_FILTER"},
               {},
               {{0, {750, 562, 421}}},
               3000},
        AudRow{"filter_other_mode", {{1000, 1000, 1000}}, {H0, 7, 1000, "AUD_FILTER"}, {}, {{0, {250, 62, 15}}}, 3000},
        AudRow{"filter_cutoff_zero_silences", {{1000, -5, 32767}}, {H0, 0, 0, "AUD_FILTER"}, {}, {{0, {0, 0, 0}}}},
        // A cutoff that cancels the rate must not fill the slot with garbage.
        AudRow{"filter_cutoff_minus_rate", {{1000, 7}}, {H0, 0, -8000, "AUD_FILTER"}, {}, {{0, {0, 0}}}},
        AudRow{"delta_wraps",
               {{10, -32768, 32767}},
               {H0, "AUD_DELTA", 40006, "AUD_DELTA"},
               {H1, -1},
               {{1, {10, 32758, -1}}}},
        AudRow{"overlap_cross_fades_tail",
               {{1000, 1000, 1000, 1000}, {0, 0, 0, 0}},
               {H0, H1, 2, "AUD_OVERLAP", H0, H1, 0, "AUD_OVERLAP", H0, 40004, 2, "AUD_OVERLAP"},
               {2, -1, -1},
               {{0, {1000, 1000, 1000, 500}}, {1, {0, 0, 0, 0}}}},
        AudRow{"overlap_longer_than_slots",
               {{1000, 1000}, {0, 0, 0}},
               {H0, H1, 99, "AUD_OVERLAP"},
               {2},
               {{0, {1000, 500}}}},
        AudRow{"fade_out",
               {{1000, 1000, 1000, 1000, 9}},
               {H0, 1000, 0, 4, "AUD_FADE"},
               {4},
               {{0, {1000, 750, 500, 250, 9}}}},
        AudRow{"fade_clamps_and_fails",
               {{20000, -20000}},
               {H0, 2000, 2000, 99, "AUD_FADE", H0, 0, 1000, 0, "AUD_FADE", 40003, 0, 1000, 1, "AUD_FADE"},
               {2, -1, -1},
               {{0, {32767, -32768}}}},
        AudRow{"fade_extreme_gains", {{1, -1}}, {H0, INT_MIN, INT_MAX, 2, "AUD_FADE"}, {2}, {{0, {-32768, 0}}}},
        AudRow{"reverb_echoes_feed_forward",
               {{1000, 0, 0, 0, 0}},
               {H0, 2, 500, "AUD_REVERB", H0, 0, 500, "AUD_REVERB", H0, 99, 500, "AUD_REVERB"},
               {1, -1, 1},
               {{0, {1000, 0, 500, 0, 250}}}},
        AudRow{"delay", {{1, 2, 3, 4}}, {H0, 1, "AUD_DELAY", H0, 0, "AUD_DELAY"}, {1, -1}, {{0, {0, 1, 2, 3}}}},
        AudRow{"delay_longer_than_slot", {{1, 2, 3}}, {H0, 10, "AUD_DELAY"}, {1}, {{0, {0, 0, 0}}}},
        AudRow{"mix2_weighted",
               {{1000, 30000, -30000}, {1000, 30000}},
               {H0, H1, 100, 100, "AUD_MIX2", H1, H0, 50, 500, "AUD_MIX2", H0, 40005, 100, 100, "AUD_MIX2"},
               {1, 1, -1},
               {{0, {2000, 32767, -30000}}, {1, {4500, 32767}}}},
        AudRow{"seed_and_tone_bad_operands",
               {{0, 0}},
               {H0, 440, 1000, 0, "AUD_SEED", 40003, 440, 1000, 5, "AUD_SEED", H0, 440, 0, "AUD_TONE2", 40004, 440, 10,
                "AUD_NOTE2"},
               {-1, -1, -1, -1}}),
    aud_row_name);

// Compares only the first want.size() samples, so a longer slot passes too; a test that cares
// about the exact length checks aud_len itself.
void expect_near_samples(int slot, const std::vector<int>& want, int tolerance) {
    // Must come before the loop, which would otherwise read past the end of a short slot. A
    // failure here leaves only this helper, and the calling test goes on.
    ASSERT_GE(aud_len[slot], static_cast<int32_t>(want.size()));
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(aud_data[slot][i], want[i], tolerance) << "sample " << i;
}

TEST(AudSynth, WaveDefaultsGiveOneSecondAtHalfScale) {
    // Operands are frequency, amplitude, milliseconds and rate; the zero amplitude and zero rate
    // select the defaults. DUP keeps a second copy of the handle, which SWAP brings back above the
    // length for AUD_PEAK.
    const ProgramResult r =
        run_audio({}, ProgramSpec({440, 0, 1000, 0, "AUD_WAVE", "DUP", "AUD_LEN2", "SWAP", "AUD_PEAK"}));
    // 1000 ms at 48000 samples a second is 48000 samples. A peak of 16000 reads as 488 because
    // 16000 * 1000 / 32768 = 488.28, truncated.
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{48000, 488})) << r.err;
    EXPECT_EQ(aud_rate[0], 48000);
    EXPECT_EQ(aud_data[0][0], 0);
}

TEST(AudSynth, WaveAtQuarterPeriods) {
    // 1 Hz at 4 samples a second: 0, +amp, 0, -amp.
    const ProgramResult r = run_audio({}, ProgramSpec({1, 99999, 2000, 4, "AUD_WAVE"}));
    EXPECT_EQ(r.ints(), std::vector<int32_t>{40000}) << r.err;
    // The amplitude operand 99999 is limited to 32767 instead of wrapping. 2000 ms at 4 samples a
    // second gives 8 samples, two full periods.
    expect_near_samples(0, {0, 32767, 0, -32767, 0, 32767, 0, -32767}, 1);
    EXPECT_EQ(aud_len[0], 8);
}

TEST(AudSynth, WaveSizes) {
    // INT_MAX ms at 48000 samples a second would be about 103 billion samples, more than 32 bits
    // hold, so the length has to be capped at 960000. A negative duration pushes -1, while zero
    // gives a slot of length 0.
    const ProgramResult r = run_audio({}, ProgramSpec({1, 100, INT_MAX, 48000, "AUD_WAVE", "AUD_LEN2", 1, 100, -5,
                                                       48000, "AUD_WAVE", 1, 100, 0, 48000, "AUD_WAVE", "AUD_LEN2"}));
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{960000, -1, 0})) << r.err;
}

TEST(AudSynth, SeedWritesThousandthsOfFullScale) {
    // The rate of 4 makes 1 Hz advance a quarter period per sample. The operand 500 is
    // thousandths: 32767 * 500 / 1000 = 16383.5.
    const ProgramResult r = run_audio({{9, 9, 9, 9, 9, 9}}, ProgramSpec({H0, 1, 500, 4, "AUD_SEED"}), 4);
    // The pushed value is the number of samples written; the last two samples of the slot keep
    // their 9.
    EXPECT_EQ(r.ints(), std::vector<int32_t>{4}) << r.err;
    expect_near_samples(0, {0, 16383, 0, -16383, 9, 9}, 1);
}

TEST(AudSynth, TonesAppendAtTheCursorAndStopAtTheEnd) {
    // 2000 Hz at 8000 samples a second: a quarter period per sample. The
    // first tone takes 40 samples, the second stops after 60 at the end.
    std::vector<int16_t> zeros(100, 0);
    // At 8 samples per ms, 5 ms is 40 samples and 10 ms would be 80, but only 60 are left. A tone
    // cut short this way still pushes 1.
    const ProgramResult r = run_audio({zeros}, ProgramSpec({H0, 2000, 5, "AUD_TONE2", H0, 2000, 10, "AUD_TONE2"}));
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{1, 1})) << r.err;
    // The cursor stops at the slot's length, not at the 120 both tones asked for.
    EXPECT_EQ(aud_pos[0], 100);
    EXPECT_NEAR(aud_data[0][39], -16000, 2);  // i = 39 of the first tone
    EXPECT_NEAR(aud_data[0][40], 0, 2);       // the second tone starts at phase 0
    EXPECT_NEAR(aud_data[0][41], 16000, 2);
    // Sample 59 of the second tone: 59 mod 4 = 3, the negative peak.
    EXPECT_NEAR(aud_data[0][99], -16000, 2);
}

TEST(AudSynth, NoteNumbersAreEqualTempered) {
    // At 3520 samples a second note 81 (880 Hz) peaks at sample 1 and note
    // 69 (440 Hz) at sample 2.
    std::vector<int16_t> zeros(8, 0);
    // Each 12 notes double the frequency from note 69 at 440 Hz. 3 ms at this rate is just over 10
    // samples, so both notes fill their 8-sample slots to the end.
    const ProgramResult r =
        run_audio({zeros, zeros}, ProgramSpec({H0, 81, 3, "AUD_NOTE2", H1, 69, 3, "AUD_NOTE2"}), 3520);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{1, 1})) << r.err;
    expect_near_samples(0, {0, 16000, 0, -16000, 0, 16000, 0, -16000}, 2);
    // One eighth of a period per sample: 16000 * sin(45 degrees) = 11313.7.
    expect_near_samples(1, {0, 11313, 16000, 11313, 0, -11313, -16000, -11313}, 2);
}

TEST(AudFxLimits, LevelOfAFullScaleSlotDoesNotWrap) {
    free_all_slots();
    // The absolute values sum to 960000 * 32768 = 31457280000, too large for a 32-bit total, and
    // 32768 itself does not fit in an int16_t.
    std::vector<int16_t> full(960000, -32768);
    const ProgramResult r = run_audio({full}, ProgramSpec({H0, "AUD_LEVEL", H0, 0, "AUD_FREQ"}));
    // The level is the mean absolute value, here 32768 exactly. Equal neighbours have no
    // differences, so AUD_FREQ pushes 0.
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{32768, 0})) << r.err;
}

}  // namespace
