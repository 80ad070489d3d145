#include <cstdlib>
#include <cstring>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "gfx/image.h"
#include "tests/gfx/temp_dir.h"

#include <gtest/gtest.h>

namespace {

class GfxImage : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < VANTEL_IMAGE_SLOTS; ++i) vantel_image_handle_free(i);
        vantel_image_count = 0;
        // A 4 x 3 grey ramp, written in every format the fixtures need.
        for (int i = 0; i < 12; ++i) grey_[i] = static_cast<unsigned char>(i * 20);
        png_ = tmp_.path("grey.png");
        bmp_ = tmp_.path("grey.bmp");
        jpg_ = tmp_.path("grey.jpg");
        tga_ = tmp_.path("grey.tga");
        ASSERT_TRUE(stbi_write_png(png_.c_str(), 4, 3, 1, grey_, 4));
        ASSERT_TRUE(stbi_write_bmp(bmp_.c_str(), 4, 3, 1, grey_));
        ASSERT_TRUE(stbi_write_jpg(jpg_.c_str(), 4, 3, 1, grey_, 95));
        ASSERT_TRUE(stbi_write_tga(tga_.c_str(), 4, 3, 1, grey_));
        // The smallest GIF: one 1 x 1 image, palette of black and white, pixel white.
        const unsigned char gif[] = {'G',  'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0,    0,    0, 0xFF, 0xFF,
                                     0xFF, ',', 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x4C, 0x01, 0, ';'};
        static_assert(sizeof gif == 35);
        gif_ = tmp_.write("dot.gif", std::string(reinterpret_cast<const char*>(gif), sizeof gif));
    }
    void TearDown() override {
        for (int i = 0; i < VANTEL_IMAGE_SLOTS; ++i) vantel_image_handle_free(i);
    }
    static uint8_t* quiet_load(const std::string& p, int* w, int* h, std::string* err) {
        testing::internal::CaptureStderr();
        uint8_t* px = vantel_image_load(p.c_str(), w, h);
        *err = testing::internal::GetCapturedStderr();
        return px;
    }

    TempDir tmp_;
    unsigned char grey_[12];
    std::string png_, bmp_, jpg_, tga_, gif_;
};

TEST_F(GfxImage, SupportedFormatsDecodeToRgba) {
    struct Case {
        const char* name;
        std::string path;
        int w, h;
        int tolerance;  // JPEG is lossy
    };
    const Case cases[] = {{"png", png_, 4, 3, 0}, {"bmp", bmp_, 4, 3, 0}, {"jpeg", jpg_, 4, 3, 12}};
    for (const auto& c : cases) {
        int w = 0, h = 0;
        std::string err;
        uint8_t* px = quiet_load(c.path, &w, &h, &err);
        ASSERT_NE(px, nullptr) << c.name << err;
        EXPECT_EQ(err, "");
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        for (int i = 0; i < w * h; ++i) {
            EXPECT_EQ(px[4 * i], px[4 * i + 1]) << c.name;
            EXPECT_EQ(px[4 * i], px[4 * i + 2]) << c.name;
            EXPECT_NEAR(px[4 * i], grey_[i], c.tolerance) << c.name << " pixel " << i;
            EXPECT_EQ(px[4 * i + 3], 255) << c.name;
        }
        vantel_image_free(px);
    }
    int w = 0, h = 0;
    std::string err;
    uint8_t* dot = quiet_load(gif_, &w, &h, &err);
    ASSERT_NE(dot, nullptr) << err;
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(std::memcmp(dot, "\xFF\xFF\xFF\xFF", 4), 0);
    vantel_image_free(dot);
}

TEST_F(GfxImage, FailuresNameTheReason) {
    struct Case {
        std::string path, reason;
    };
    const std::string psd = tmp_.write("x.psd", std::string("8BPS") + std::string(60, '\0'));
    // A PNG whose data chunk claims a gigabyte that the file does not hold.
    std::string png = read_file(png_);
    const size_t idat = png.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    png.replace(idat - 4, 4, std::string("\x40\0\0\0", 4));
    const std::string long_chunk = tmp_.write("long_chunk.png", png);
    const Case cases[] = {
        {long_chunk, "outofdata"},
        {tga_, "unknown image type"},
        {psd, "unknown image type"},
        {tmp_.write("empty.png", ""), "unknown image type"},
        {tmp_.path("missing.png"), "can't fopen"},
    };
    for (const auto& c : cases) {
        int w = -3, h = -3;
        std::string err;
        EXPECT_EQ(quiet_load(c.path, &w, &h, &err), nullptr);
        EXPECT_EQ(err, "[vantel_media] 이미지 로드 실패: " + c.path + " (" + c.reason + ")\n");
        EXPECT_EQ(w, -3);
        EXPECT_EQ(h, -3);
        testing::internal::CaptureStderr();
        EXPECT_EQ(vantel_image_load_handle(c.path.c_str(), &w, &h), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), err);
    }
}

// A Huffman table of more than 256 codes would be built past its room in the
// decoder: such a JPEG is refused on every road, wherever the table stands
// (before the picture's frame, or between its scan and its end).
TEST_F(GfxImage, JpegWithAnOversizedHuffmanTableIsRefused) {
    std::string table = "\xFF\xC4";
    const size_t codes = 300;
    table += static_cast<char>((2 + 17 + codes) >> 8);
    table += static_cast<char>((2 + 17 + codes) & 0xFF);
    table += '\x10';  // AC table 0
    table += std::string(14, '\0') + "\xFF" + static_cast<char>(codes - 255);
    table += std::string(codes, '\0');
    const std::string jpeg = read_file(jpg_);
    ASSERT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"before_frame", jpeg.substr(0, 2) + table + jpeg.substr(2)},
        {"after_scan", jpeg.substr(0, jpeg.size() - 2) + table + jpeg.substr(jpeg.size() - 2)},
        // Fill bytes before the start marker still make a JPEG for the decoder.
        {"fill_before_start", "\xFF\xFF\xFF" + jpeg.substr(1, 1) + table + jpeg.substr(2)},
    };
    for (const auto& c : cases) {
        const std::string path = tmp_.write(std::string(c.name) + ".jpg", c.bytes);
        int w = -3, h = -3;
        std::string err;
        EXPECT_EQ(quiet_load(path, &w, &h, &err), nullptr) << c.name;
        EXPECT_EQ(err, "[vantel_media] 이미지 로드 실패: " + path + " (bad DHT header)\n");
        EXPECT_EQ(vantel_image_load_mem(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                        static_cast<int>(c.bytes.size()), &w, &h),
                  nullptr)
            << c.name;
        EXPECT_EQ(vantel_image_info(path.c_str(), &w, &h), 0) << c.name;
        EXPECT_EQ(w, -3);
        EXPECT_EQ(h, -3);
    }
}

// The decoder reads a scan's codes through the tables its header names
// whether or not the file defined them, and an undefined table is memory it
// never cleared. A scan naming a DC or AC table that no DHT filled before it
// is refused on every road.
TEST_F(GfxImage, JpegScanNamingAnUndefinedTableIsRefused) {
    const std::string jpeg = read_file(jpg_);
    const size_t sos = jpeg.find("\xFF\xDA");
    ASSERT_NE(sos, std::string::npos);
    ASSERT_EQ(jpeg[sos + 4], '\x03') << "three components";
    ASSERT_EQ(jpeg[sos + 6], '\x00') << "the first with DC and AC table 0";
    struct Case {
        const char* name;
        char tables;  // the first component's DC table << 4 | AC table (0 and 1 are defined)
    } cases[] = {{"dc_and_ac_undefined", '\x22'}, {"ac_undefined", '\x03'}, {"dc_undefined", '\x30'}};
    for (const auto& c : cases) {
        std::string bytes = jpeg;
        bytes[sos + 6] = c.tables;
        const std::string path = tmp_.write(std::string(c.name) + ".jpg", bytes);
        int w = -3, h = -3;
        std::string err;
        EXPECT_EQ(quiet_load(path, &w, &h, &err), nullptr) << c.name;
        EXPECT_EQ(err, "[vantel_media] 이미지 로드 실패: " + path + " (bad huffman code)\n");
        EXPECT_EQ(vantel_image_load_mem(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                                        &w, &h),
                  nullptr)
            << c.name;
        EXPECT_EQ(vantel_image_info(path.c_str(), &w, &h), 0) << c.name;
        EXPECT_EQ(w, -3);
        EXPECT_EQ(h, -3);
    }
}

// The frame header names each component's quantisation table; a scan whose
// components take a table that no DQT defined before it is refused on every
// road, as a scan naming an undefined Huffman table is. Tables defined
// after the frame header but before the scan are the file's right.
TEST_F(GfxImage, JpegScanWithAnUndefinedQuantisationTableIsRefused) {
    const std::string jpeg = read_file(jpg_);
    const size_t dqt = jpeg.find("\xFF\xDB"), sof = jpeg.find("\xFF\xC0"), sos = jpeg.find("\xFF\xDA");
    ASSERT_TRUE(dqt != std::string::npos && sof != std::string::npos && sos != std::string::npos);
    ASSERT_EQ(jpeg.substr(dqt + 2, 3), std::string("\x00\x84\x00", 3)) << "tables 0 and 1 in one segment";
    ASSERT_EQ(sof, dqt + 134);
    const std::string tables = jpeg.substr(dqt, 134);
    const std::string before = jpeg.substr(0, dqt), after = jpeg.substr(sof);
    const std::string only_luma = std::string("\xFF\xDB\x00\x43", 4) + tables.substr(4, 65);
    const size_t frame_end =
        2 + (static_cast<size_t>(static_cast<uint8_t>(jpeg[sof + 2])) << 8 | static_cast<uint8_t>(jpeg[sof + 3]));
    ASSERT_EQ(after.substr(after.size() - 2), "\xFF\xD9");
    struct Case {
        const char* name;
        std::string bytes;
        bool refused;
    };
    const Case cases[] = {
        {"no_tables", before + after, true},
        {"chroma_table_missing", before + only_luma + after, true},
        {"tables_after_the_scan", before + after.substr(0, after.size() - 2) + tables + "\xFF\xD9", true},
        {"tables_between_frame_and_scan", before + after.substr(0, frame_end) + tables + after.substr(frame_end),
         false},
    };
    int ow = 0, oh = 0;
    uint8_t* original =
        vantel_image_load_mem(reinterpret_cast<const uint8_t*>(jpeg.data()), static_cast<int>(jpeg.size()), &ow, &oh);
    ASSERT_NE(original, nullptr);
    for (const auto& c : cases) {
        const std::string path = tmp_.write(std::string(c.name) + ".jpg", c.bytes);
        int w = -3, h = -3;
        std::string err;
        uint8_t* px = quiet_load(path, &w, &h, &err);
        uint8_t* mem = vantel_image_load_mem(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                             static_cast<int>(c.bytes.size()), &w, &h);
        if (c.refused) {
            EXPECT_EQ(px, nullptr) << c.name;
            EXPECT_EQ(err, "[vantel_media] 이미지 로드 실패: " + path + " (bad DQT table)\n") << c.name;
            EXPECT_EQ(mem, nullptr) << c.name;
            EXPECT_EQ(vantel_image_info(path.c_str(), &w, &h), 0) << c.name;
            EXPECT_EQ(w, -3);
            EXPECT_EQ(h, -3);
        } else {
            ASSERT_NE(px, nullptr) << c.name << ": " << err;
            ASSERT_NE(mem, nullptr) << c.name;
            EXPECT_EQ(std::memcmp(px, original, static_cast<size_t>(ow) * oh * 4), 0) << c.name;
            EXPECT_EQ(std::memcmp(mem, original, static_cast<size_t>(ow) * oh * 4), 0) << c.name;
        }
        vantel_image_free(px);
        vantel_image_free(mem);
    }
    vantel_image_free(original);
}

TEST_F(GfxImage, InfoAndMemoryDecodeNeedNoHandle) {
    int w = 0, h = 0;
    EXPECT_EQ(vantel_image_info(png_.c_str(), &w, &h), 1);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(vantel_image_info(tmp_.path("none").c_str(), &w, &h), 0);
    EXPECT_EQ(vantel_image_info(tga_.c_str(), nullptr, nullptr), 0);

    const std::string bytes = read_file(png_);
    w = h = 0;
    uint8_t* px =
        vantel_image_load_mem(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w * h, 12);
    vantel_image_free(px);
    testing::internal::CaptureStderr();
    EXPECT_EQ(vantel_image_load_mem(reinterpret_cast<const uint8_t*>(bytes.data()), 10, &w, &h), nullptr);
    EXPECT_EQ(vantel_image_load_mem(nullptr, 10, &w, &h), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    vantel_image_free(nullptr);
}

// A BMP may store its rows top-down, which its header says with a negative
// height. The size reported without decoding is the size a load gives; a
// header whose size no load would give reports none.
TEST_F(GfxImage, BmpSizeWithoutDecodingIsTheLoadedSize) {
    const std::string bmp = read_file(bmp_);
    ASSERT_EQ(bmp.substr(0, 2), "BM");
    auto with = [&](size_t at, uint32_t v) {
        std::string b = bmp;
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
        return b;
    };
    constexpr size_t kWidth = 18, kHeight = 22;
    struct Case {
        const char* name;
        std::string bytes;
        int info;  // what the size query returns
        int w, h;
        bool loads;
    };
    const Case cases[] = {
        {"bottom_up", bmp, 1, 4, 3, true},
        {"top_down", with(kHeight, static_cast<uint32_t>(-3)), 1, 4, 3, true},
        {"negative_width", with(kWidth, static_cast<uint32_t>(-4)), 0, -3, -3, false},
        {"height_of_int_min", with(kHeight, 0x80000000u), 0, -3, -3, false},
    };
    for (const auto& c : cases) {
        const std::string path = tmp_.write(std::string(c.name) + ".bmp", c.bytes);
        int w = -3, h = -3;
        EXPECT_EQ(vantel_image_info(path.c_str(), &w, &h), c.info) << c.name;
        EXPECT_EQ(w, c.w) << c.name;
        EXPECT_EQ(h, c.h) << c.name;
        if (!c.loads) continue;
        std::string err;
        uint8_t* px = quiet_load(path, &w, &h, &err);
        ASSERT_NE(px, nullptr) << c.name << ": " << err;
        EXPECT_EQ(w, c.w) << c.name;
        EXPECT_EQ(h, c.h) << c.name;
        vantel_image_free(px);
    }
}

// A header of a few bytes may announce a picture of gigabytes, which the
// decoder would make room for (and a short BMP fill with black) before it
// found the file too short. Pictures past 4096 x 4096 pixels are refused on
// every road that decodes; the size query still reports what the header says.
TEST_F(GfxImage, PictureLargerThanTheLimitIsRefusedBeforeDecoding) {
    const std::string bmp = read_file(bmp_);
    auto bmp_sized = [&](int32_t w, int32_t h) {
        std::string b = bmp;
        for (int i = 0; i < 4; ++i) {
            b[18 + i] = static_cast<char>(static_cast<uint32_t>(w) >> (8 * i) & 0xFF);
            b[22 + i] = static_cast<char>(static_cast<uint32_t>(h) >> (8 * i) & 0xFF);
        }
        return b;
    };
    // Signature, a header chunk and an empty data chunk: 45 bytes (the
    // decoder checks no CRC). Some releases of the library read on past the
    // header chunk to the first data chunk before they give the size.
    auto png_sized = [](uint32_t w, uint32_t h) {
        std::string b("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
        for (uint32_t v : {w, h})
            for (int i = 3; i >= 0; --i) b += static_cast<char>(v >> (8 * i) & 0xFF);
        b += std::string("\x08\x06\0\0\0", 5);  // 8-bit RGBA, no interlace
        b += std::string(4, '\0');              // CRC
        return b + std::string("\0\0\0\0IDAT\0\0\0\0", 12);
    };
    struct Case {
        const char* name;
        std::string bytes;
        int w, h;  // what the header says
        bool loads;
    };
    const Case cases[] = {
        {"bmp_at_the_limit", bmp_sized(4096, 4096), 4096, 4096, true},
        {"bmp_one_column_over", bmp_sized(4097, 4096), 4097, 4096, false},
        {"bmp_top_down_over", bmp_sized(4096, -4097), 4096, 4097, false},
        {"bmp_of_two_gigabytes", bmp_sized(16384, 32767), 16384, 32767, false},
        {"png_of_400_megabytes", png_sized(10000, 10000), 10000, 10000, false},
    };
    for (const auto& c : cases) {
        const std::string path = tmp_.write(std::string(c.name) + ".img", c.bytes);
        int w = -3, h = -3;
        EXPECT_EQ(vantel_image_info(path.c_str(), &w, &h), 1) << c.name;
        EXPECT_EQ(w, c.w) << c.name;
        EXPECT_EQ(h, c.h) << c.name;
        w = h = -3;
        std::string err;
        uint8_t* px = quiet_load(path, &w, &h, &err);
        const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
        uint8_t* mem = vantel_image_load_mem(data, static_cast<int>(c.bytes.size()), nullptr, nullptr);
        if (c.loads) {
            EXPECT_NE(px, nullptr) << c.name << ": " << err;
            EXPECT_NE(mem, nullptr) << c.name;
            EXPECT_EQ(w, c.w) << c.name;
            vantel_image_free(px);
            vantel_image_free(mem);
            continue;
        }
        EXPECT_EQ(px, nullptr) << c.name;
        EXPECT_EQ(mem, nullptr) << c.name;
        EXPECT_EQ(err, "[vantel_media] 이미지 로드 실패: " + path + " (too large)\n") << c.name;
        EXPECT_EQ(w, -3) << c.name;
        EXPECT_EQ(h, -3) << c.name;
        vantel_image_free(px);
        vantel_image_free(mem);
        testing::internal::CaptureStderr();
        EXPECT_EQ(vantel_image_load_handle(path.c_str(), nullptr, nullptr), -1) << c.name;
        testing::internal::GetCapturedStderr();
    }
}

TEST_F(GfxImage, SixtyFifthImageIsDecodedThenDropped) {
    for (int i = 0; i < VANTEL_IMAGE_SLOTS; ++i) {
        auto* px = static_cast<uint8_t*>(std::malloc(4));
        ASSERT_EQ(vantel_image_alloc(px, 1, 1), i);
    }
    int w = -1, h = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(vantel_image_load_handle(png_.c_str(), &w, &h), -1);  // the leak check sees the pixels freed
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(w, -1);
    uint8_t keep[4];
    EXPECT_EQ(vantel_image_alloc(keep, 1, 1), -1);  // the caller keeps what it offered
    EXPECT_EQ(vantel_image_count, 64);
}

TEST_F(GfxImage, FreedSlotsAreReusedLowestFirst) {
    for (int i = 0; i < 10; ++i) ASSERT_EQ(vantel_image_load_handle(png_.c_str(), nullptr, nullptr), i);
    vantel_image_handle_free(3);
    vantel_image_handle_free(3);  // twice is harmless
    vantel_image_handle_free(-1);
    vantel_image_handle_free(64);
    EXPECT_EQ(vantel_image_handle_pixels(3), nullptr);
    int w = 0, h = 0;
    EXPECT_EQ(vantel_image_load_handle(png_.c_str(), &w, &h), 3);
    EXPECT_EQ(vantel_image_count, 10);
    EXPECT_NE(vantel_image_handle_pixels(3), nullptr);
}

TEST_F(GfxImage, SizeOfBadHandlesLeavesOutputsAlone) {
    ASSERT_EQ(vantel_image_load_handle(png_.c_str(), nullptr, nullptr), 0);
    ASSERT_EQ(vantel_image_load_handle(png_.c_str(), nullptr, nullptr), 1);
    vantel_image_handle_free(1);
    for (int bad : {-1, 64, 1, 2}) {
        int w = 77, h = 88;
        EXPECT_EQ(vantel_image_handle_size(bad, &w, &h), 0) << bad;
        EXPECT_EQ(w, 77);
        EXPECT_EQ(h, 88);
    }
    int w = 0, h = 0;
    EXPECT_EQ(vantel_image_handle_size(0, &w, &h), 1);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(vantel_image_handle_size(0, nullptr, nullptr), 1);
}

}  // namespace
