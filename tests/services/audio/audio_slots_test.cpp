/*
 * Checks the table of eight audio slots and the WAV writer that reads from it. The tests call the
 * service and then look straight at its global arrays, so buffer, length, rate, channels and
 * cursor are checked as stored. Since that state is shared by the whole process, the fixture
 * clears it before and after each test, and expected slot numbers count from an empty table. The
 * WAV tests add a folder of their own, write a slot to a file there and compare the bytes read
 * back with figures worked out by hand.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/services/audio/audio_test_support.h"

namespace {

class AudioSlots : public ::testing::Test {
protected:
    void SetUp() override { reset_audio_slots(); }
    void TearDown() override { reset_audio_slots(); }
};

TEST_F(AudioSlots, FirstAllocationsTakeSlotsInOrderWithDefaults) {
    aud_pos[0] = 77;  // a cursor left over from before must not survive allocation
    ASSERT_EQ(aud_alloc(0, 1, 100), 0);
    // The fixture set this flag to 0, so the allocation itself must have run the initialisation.
    EXPECT_EQ(aud_init_done, 1);
    // A requested rate of 0 is stored as 48000.
    EXPECT_EQ(aud_rate[0], 48000);
    EXPECT_EQ(aud_ch[0], 1);
    EXPECT_EQ(aud_len[0], 100);
    EXPECT_EQ(aud_pos[0], 0);
    ASSERT_NE(aud_data[0], nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(aud_data[0][i], 0) << i;
    EXPECT_EQ(aud_alloc(0, 1, 100), 1);
}

TEST_F(AudioSlots, CapFullTableReuseAndBadRequests) {
    // The length is cut to 960000 samples, not refused; the index 959999 below is the last one
    // inside the buffer.
    ASSERT_EQ(aud_alloc(8000, 2, 1000000), 0);
    EXPECT_EQ(aud_len[0], 960000);
    EXPECT_EQ(aud_rate[0], 8000);
    EXPECT_EQ(aud_ch[0], 2);
    EXPECT_EQ(aud_data[0][959999], 0);

    // A request for no samples still takes its slot.
    ASSERT_EQ(aud_alloc(48000, 1, 0), 1);
    EXPECT_NE(aud_data[1], nullptr);
    EXPECT_EQ(aud_len[1], 0);

    // Slots 0 and 1 are taken, so this fills 2 to 7 and the next request finds none.
    for (int s = 2; s < 8; ++s) ASSERT_EQ(aud_alloc(22050, 1, 10), s);
    EXPECT_EQ(aud_alloc(22050, 1, 10), -1);

    aud_free(3);
    EXPECT_EQ(aud_data[3], nullptr);
    // Marker values that differ from the 8000 and 1 requested next, so a refusal that had already
    // stored its arguments would show.
    aud_rate[3] = 1234;
    aud_ch[3] = 5;
    // A negative request neither takes the free slot nor touches it.
    EXPECT_EQ(aud_alloc(8000, 1, -5), -1);
    EXPECT_EQ(aud_data[3], nullptr);
    EXPECT_EQ(aud_len[3], 0);
    EXPECT_EQ(aud_rate[3], 1234);
    EXPECT_EQ(aud_ch[3], 5);
    EXPECT_EQ(aud_alloc(8000, 1, 10), 3);
}

TEST_F(AudioSlots, InitAfterAllocationKeepsLiveBuffers) {
    ASSERT_EQ(aud_alloc(0, 1, 4), 0);
    int16_t* live = aud_data[0];
    aud_data[0][2] = 99;
    // The allocation already initialised the table; a second run must not drop or clear live
    // buffers.
    aud_sys_init();
    EXPECT_EQ(aud_data[0], live);
    EXPECT_EQ(aud_len[0], 4);
    EXPECT_EQ(aud_data[0][2], 99);
}

std::vector<unsigned char> slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t u32(const std::vector<unsigned char>& b, size_t at) {
    // The top byte is widened first because a byte of 128 or more shifted by 24 would not fit a
    // signed int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint32_t u16(const std::vector<unsigned char>& b, size_t at) { return b[at] | b[at + 1] << 8; }

class AudioWavWriter : public AudioSlots {
protected:
    // The process id keeps test processes running at the same time out of each other's folder.
    std::string dir_ = ::testing::TempDir() + "audio_wav_writer_" + std::to_string(getpid());
    void SetUp() override {
        AudioSlots::SetUp();
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        AudioSlots::TearDown();
    }
};

struct WavCase {
    const char* name;
    int32_t rate, ch;
    std::vector<int16_t> samples;
    // With n samples counted over all channels, data is 2n bytes, the file 44 more and the RIFF
    // size 8 less than the file. Ten values give 20, 64 and 56; at 44100 Hz in two channels, align
    // is 4 and the byte rate 176400.
    uint32_t file_size, riff_size, byte_rate, align, data_size;
};

TEST_F(AudioWavWriter, HeaderAndSamplesFollowTheSlot) {
    const std::vector<WavCase> cases = {
        {"three mono samples", 8000, 1, {1, -2, 32767}, 50, 42, 16000, 2, 6},
        {"ten values in two channels", 44100, 2, {0, 1, 2, 3, 4, 5, 6, -32768, 8, 9}, 64, 56, 176400, 4, 20},
        {"empty slot", 48000, 1, {}, 44, 36, 96000, 2, 0},
    };
    for (const WavCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Frees the previous case's slot, so each case gets slot 0 again.
        reset_audio_slots();
        const int slot = aud_alloc(c.rate, c.ch, static_cast<int32_t>(c.samples.size()));
        ASSERT_EQ(slot, 0);
        for (size_t i = 0; i < c.samples.size(); ++i) aud_data[slot][i] = c.samples[i];
        const std::string path = dir_ + "/out.wav";
        ASSERT_EQ(aud_write_wav(path.c_str(), slot), 0);
        const auto b = slurp(path);
        // The cases share one path, so the 44-byte file after the 64-byte one also shows that old
        // contents are cut off.
        ASSERT_EQ(b.size(), c.file_size);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        EXPECT_EQ(u32(b, 4), c.riff_size);
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(u32(b, 16), 16u);
        EXPECT_EQ(u16(b, 20), 1u);
        EXPECT_EQ(u16(b, 22), static_cast<uint32_t>(c.ch));
        EXPECT_EQ(u32(b, 24), static_cast<uint32_t>(c.rate));
        EXPECT_EQ(u32(b, 28), c.byte_rate);
        EXPECT_EQ(u16(b, 32), c.align);
        EXPECT_EQ(u16(b, 34), 16u);
        EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
        EXPECT_EQ(u32(b, 40), c.data_size);
        // The cast restores the sign: -2 is stored as 65534.
        for (size_t i = 0; i < c.samples.size(); ++i)
            EXPECT_EQ(static_cast<int16_t>(u16(b, 44 + 2 * i)), c.samples[i]) << i;
    }
}

TEST_F(AudioWavWriter, FailuresAreReportedAndLeaveNoFileWhereNothingCouldStart) {
    const std::string path = dir_ + "/none.wav";
    EXPECT_EQ(aud_write_wav(path.c_str(), 0), -1);  // slot without a buffer
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(aud_write_wav(path.c_str(), -1), -1);
    EXPECT_EQ(aud_write_wav(path.c_str(), 8), -1);
    EXPECT_FALSE(std::filesystem::exists(path));

    ASSERT_EQ(aud_alloc(8000, 1, 3), 0);
    EXPECT_EQ(aud_write_wav((dir_ + "/missing/x.wav").c_str(), 0), -1);
    // A device that accepts the open but no data: a full disk.
    if (std::filesystem::exists("/dev/full")) {
        // The open succeeds here, so the failure has to be noticed while writing, flushing or
        // closing.
        EXPECT_EQ(aud_write_wav("/dev/full", 0), -1);
    }
}

}  // namespace
