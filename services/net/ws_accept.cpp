/*
 * Computes SHA-1 and, on top of it, the Base64 reply to a WebSocket key. ws_accept_value joins key
 * and GUID and passes them to sha1_digest, which runs sha1_block over each 64-byte block and then
 * over a padded tail. The five-word state is local to each call, so calls share nothing mutable.
 */
#include "services/net/ws_accept.h"

#include <cstring>
#include <string>

namespace {

// s must stay within 1..31, since 0 would shift by the full 32 bits, which is undefined; the
// callers use 1, 5 and 30.
uint32_t rotl(uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }

void sha1_block(uint32_t h[5], const uint8_t* p) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t{p[4 * i]} << 24 | uint32_t{p[4 * i + 1]} << 16 | uint32_t{p[4 * i + 2]} << 8 | p[4 * i + 3];
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

void sha1_digest(const void* data, size_t n, uint8_t out[20]) {
    uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    const auto* p = static_cast<const uint8_t*>(data);
    size_t left = n;
    for (; left >= 64; left -= 64, p += 64) sha1_block(h, p);
    // The tail, the 0x80 marker and the bit length fill one or two blocks.
    uint8_t tail[128] = {};
    std::memcpy(tail, p, left);
    tail[left] = 0x80;
    // The marker and length need 9 bytes, so 55 left over still fit one block and 56 do not. A
    // 24-character key plus the 36-character GUID leaves 60, hence two blocks.
    const size_t blocks = left < 56 ? 1 : 2;
    const uint64_t bits = static_cast<uint64_t>(n) * 8;
    // The length is stored big-endian, its lowest byte last in the final block.
    for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    for (size_t b = 0; b < blocks; ++b) sha1_block(h, tail + 64 * b);
    for (int i = 0; i < 20; ++i) out[i] = static_cast<uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
}

void ws_accept_value(const char* key, size_t key_len, char out[29]) {
    static const char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::string joined(key, key_len);
    joined += kGuid;
    uint8_t d[21] = {};  // one zero byte past the digest rounds it to 7 groups of 3
    sha1_digest(joined.data(), joined.size(), d);
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int g = 0; g < 7; ++g) {
        const uint32_t v = uint32_t{d[3 * g]} << 16 | uint32_t{d[3 * g + 1]} << 8 | d[3 * g + 2];
        // Bytes 4D 61 6E give indices 19, 22, 5, 46, that is "TWFu".
        for (int j = 0; j < 4; ++j) out[4 * g + j] = kAlphabet[(v >> (18 - 6 * j)) & 63];
    }
    // The zero pad byte produced an 'A' here, which the padding sign must replace.
    out[27] = '=';  // 20 bytes leave one byte short of the last group
    out[28] = '\0';
}
