// The WebSocket accept value and the SHA-1 under it.
#include <gtest/gtest.h>

#include <string>

#include "services/net/ws_accept.h"

namespace {

// Writes two digits for each byte, high half first, so 0xda becomes "da" and n bytes give 2n
// characters.
std::string hex(const uint8_t* d, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += {digits[d[i] >> 4], digits[d[i] & 15]};
    return s;
}

TEST(WsAccept, Sha1MatchesKnownDigestsAcrossBlockEdges) {
    struct Row {
        std::string input;
        const char* digest;
    };
    // Padding adds one marker byte and an eight-byte length, so at most 55 message bytes fit in a
    // single 64-byte block. 64 bytes fill a block and push all the padding into a second; 1000
    // bytes make 15 full blocks and 40 bytes over.
    const Row rows[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        // 56 bytes: the length no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(1000, 'a'), "291e9a6c66994949b57ba5e650361e98fc36b1ba"},
    };
    for (const Row& r : rows) {
        uint8_t d[20];
        sha1_digest(r.input.data(), r.input.size(), d);
        EXPECT_EQ(hex(d, 20), r.digest) << r.input.size() << " bytes";
    }
}

TEST(WsAccept, AcceptValueOfTheProtocolsSampleKey) {
    // Base64 turns the 20-byte digest into 28 characters, and EXPECT_STREQ needs the terminating
    // zero after them.
    char out[29];
    ws_accept_value("dGhlIHNhbXBsZSBub25jZQ==", 24, out);
    EXPECT_STREQ(out, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

}  // namespace
