// The row-major stabilizer tableau: one bit string per generator, the
// tableau the interpreter measures, reads and writes.
#include "services/quantum/stabilizer.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

#include "services/quantum/qmem.h"
#include "services/quantum/stabilizer_detail.h"
#include "services/quantum/statevector.h"

using qn_detail::clamp_qubits;
using qn_detail::clear_words;
using qn_detail::gate_args_ok;
using qn_detail::size_qn5;

namespace {

// Sizes the current arrays were allocated with, in words (bytes for qn5_r).
std::size_t &g_qn5_words = g_quantum.qn5.words, &g_qn5_signs = g_quantum.qn5.signs;

void release_qn5() {
    qmem::release(qn5_x, g_qn5_words * 8);
    qmem::release(qn5_z, g_qn5_words * 8);
    qmem::release(qn5_r, g_qn5_signs);
    qn5_x = qn5_z = nullptr;
    qn5_r = nullptr;
    g_qn5_words = g_qn5_signs = 0;
}

void clear_qn5() {
    clear_words(qn5_x, g_qn5_words * 8);
    clear_words(qn5_z, g_qn5_words * 8);
    clear_words(qn5_r, g_qn5_signs);
}

}  // namespace

bool qn_detail::size_qn5(int32_t n) {
    const int32_t rows = 2 * n + 1;
    const int32_t wpr = (n + 63) / 64;
    const std::size_t words = std::size_t(rows) * std::size_t(wpr);
    qn5_n = n;
    qn5_rows = rows;
    qn5_wpr = wpr;
    if (qn5_x != nullptr && qn5_z != nullptr && qn5_r != nullptr && words == g_qn5_words) return true;
    release_qn5();
    qn5_x = static_cast<uint64_t*>(qmem::alloc_zeroed(words * 8, qmem::Touch::Now));
    qn5_z = static_cast<uint64_t*>(qmem::alloc_zeroed(words * 8, qmem::Touch::Now));
    qn5_r = static_cast<uint8_t*>(qmem::alloc_zeroed(std::size_t(rows)));
    g_qn5_words = words;
    g_qn5_signs = std::size_t(rows);
    if (qn5_x == nullptr || qn5_z == nullptr || qn5_r == nullptr) {
        release_qn5();
        return false;
    }
    return true;
}

int32_t qn5_init(int32_t n) {
    qn_detail::twin_rows_rebuilt(true);
    n = clamp_qubits(n);
    if (!size_qn5(n)) return -1;
    clear_qn5();
    for (int32_t k = 0; k < n; ++k) {
        const uint64_t bit = uint64_t{1} << (k & 63);
        qn5_x[std::size_t(k) * qn5_wpr + (k >> 6)] = bit;
        qn5_z[std::size_t(n + k) * qn5_wpr + (k >> 6)] = bit;
    }
    return 0;
}

void qn5_gate(int32_t code, int32_t q, int32_t q2) {
    if (qn5_x == nullptr || qn5_z == nullptr || qn5_r == nullptr) return;
    if (!gate_args_ok(code, q, q2, qn5_n)) return;
    qn5_will_write();
    const int32_t wpr = qn5_wpr, gens = 2 * qn5_n;
    const int32_t wa = q >> 6, ba = q & 63;
    const int32_t wb = q2 >> 6, bb = q2 & 63;
    for (int32_t g = 0; g < gens; ++g) {
        uint64_t* x = qn5_x + std::size_t(g) * wpr;
        uint64_t* z = qn5_z + std::size_t(g) * wpr;
        uint8_t& r = qn5_r[g];
        const unsigned xa = unsigned(x[wa] >> ba) & 1u;
        const unsigned za = unsigned(z[wa] >> ba) & 1u;
        switch (code) {
            case 0:  // H: swap x and z of qubit q
                r ^= static_cast<uint8_t>(xa & za);
                if (xa != za) {
                    x[wa] ^= uint64_t{1} << ba;
                    z[wa] ^= uint64_t{1} << ba;
                }
                break;
            case 1:  // S
                r ^= static_cast<uint8_t>(xa & za);
                z[wa] ^= uint64_t{xa} << ba;
                break;
            case 2: {  // CNOT
                const unsigned xb = unsigned(x[wb] >> bb) & 1u;
                const unsigned zb = unsigned(z[wb] >> bb) & 1u;
                r ^= static_cast<uint8_t>(xa & zb & (1u ^ xb ^ za));
                x[wb] ^= uint64_t{xa} << bb;
                z[wa] ^= uint64_t{zb} << ba;
                break;
            }
            case 3:  // X
                r ^= static_cast<uint8_t>(za);
                break;
            case 4:  // Z
                r ^= static_cast<uint8_t>(xa);
                break;
            default:  // 5, Y
                r ^= static_cast<uint8_t>(xa ^ za);
                break;
        }
    }
}

QN_KERNEL void qn5_rowsum(int32_t h, int32_t i) {
    if (qn5_x == nullptr || qn5_z == nullptr || qn5_r == nullptr) return;
    if (h < 0 || h >= qn5_rows || i < 0 || i >= qn5_rows) return;
    qn5_will_write();
    const int32_t wpr = qn5_wpr;
    const uint64_t* x1 = qn5_x + std::size_t(i) * wpr;
    const uint64_t* z1 = qn5_z + std::size_t(i) * wpr;
    uint64_t* x2 = qn5_x + std::size_t(h) * wpr;
    uint64_t* z2 = qn5_z + std::size_t(h) * wpr;
    // Each qubit adds +1, -1 or 0 to the phase exponent, which only matters
    // mod 4: every bit position keeps its own two-bit counter (c1 low, c2
    // high) and the counts are popped once at the end, so the word loop has no
    // popcount. Adding +1 flips c1 and carries c1 into c2; adding -1 (+3 mod 4)
    // flips c1 and adds the complement of c1 to c2. Four words go side by side
    // with a counter pair each (a vector of four lanes), and the lanes' counts
    // add up, so the loop vectorises.
    typedef uint64_t Lanes __attribute__((vector_size(32)));
    auto step = [](const auto& a, const auto& b, const auto& c, const auto& d, auto& c1, auto& c2) {
        const auto plus = (a & b & ~c & d) | (a & ~b & c & d) | (~a & b & c & ~d);
        const auto minus = (a & b & c & ~d) | (a & ~b & ~c & d) | (~a & b & c & d);
        const auto any = plus | minus;
        c2 ^= any & (c1 ^ minus);
        c1 ^= any;
    };
    Lanes v1 = {0, 0, 0, 0}, v2 = {0, 0, 0, 0};
    int32_t w = 0;
    for (; w + 4 <= wpr; w += 4) {
        Lanes a, b, c, d;
        std::memcpy(&a, x1 + w, sizeof a);
        std::memcpy(&b, z1 + w, sizeof b);
        std::memcpy(&c, x2 + w, sizeof c);
        std::memcpy(&d, z2 + w, sizeof d);
        step(a, b, c, d, v1, v2);
        const Lanes nx = c ^ a, nz = d ^ b;
        std::memcpy(x2 + w, &nx, sizeof nx);
        std::memcpy(z2 + w, &nz, sizeof nz);
    }
    uint64_t c1 = 0, c2 = 0;
    for (; w < wpr; ++w) {
        const uint64_t a = x1[w], b = z1[w], c = x2[w], d = z2[w];
        step(a, b, c, d, c1, c2);
        x2[w] = c ^ a;
        z2[w] = d ^ b;
    }
    int64_t counted = std::popcount(c1) + 2 * int64_t{std::popcount(c2)};
    for (int k = 0; k < 4; ++k) counted += std::popcount(uint64_t(v1[k])) + 2 * int64_t{std::popcount(uint64_t(v2[k]))};
    const int64_t s = 2 * (int64_t{qn5_r[h]} + int64_t{qn5_r[i]}) + counted;
    qn5_r[h] = (s & 3) == 2 ? 1 : 0;
}

namespace {

uint64_t* qn5_row_x(int32_t row) { return qn5_x + std::size_t(row) * qn5_wpr; }
uint64_t* qn5_row_z(int32_t row) { return qn5_z + std::size_t(row) * qn5_wpr; }

void clear_row(int32_t row) {
    std::memset(qn5_row_x(row), 0, std::size_t(qn5_wpr) * 8);
    std::memset(qn5_row_z(row), 0, std::size_t(qn5_wpr) * 8);
    qn5_r[row] = 0;
}

}  // namespace

int32_t qn5_measure_rows(int32_t q, int32_t mode) {
    if (qn5_x == nullptr || qn5_z == nullptr || qn5_r == nullptr || q < 0 || q >= qn5_n) return 0;
    qn5_will_write();
    const int32_t n = qn5_n;
    const std::size_t qw = std::size_t(q >> 6);
    const int qb = q & 63;
    auto x_bit = [&](int32_t row) { return (qn5_row_x(row)[qw] >> qb) & 1u; };
    // The generators with X on q, listed in one pass before any row product:
    // the scan's loads, one line per row, then overlap instead of each waiting
    // behind the product before it. A product changes only its own row, so the
    // list stays right while they are done.
    static std::vector<int32_t> marked;
    marked.resize(std::size_t(2 * n));
    std::size_t count = 0;
    for (int32_t row = 0; row < 2 * n; ++row) {
        marked[count] = row;
        count += x_bit(row);
    }
    std::size_t first_stab = 0;
    while (first_stab < count && marked[first_stab] < n) ++first_stab;
    const int32_t p = first_stab < count ? marked[first_stab] : -1;
    if (p >= 0) {
        if (mode == 1) return 0;
        for (std::size_t k = 0; k < count; ++k)
            if (marked[k] != p) qn5_rowsum(marked[k], p);
        const std::size_t bytes = std::size_t(qn5_wpr) * 8;
        std::memcpy(qn5_row_x(p - n), qn5_row_x(p), bytes);
        std::memcpy(qn5_row_z(p - n), qn5_row_z(p), bytes);
        qn5_r[p - n] = qn5_r[p];
        clear_row(p);
        qn5_row_z(p)[qw] = uint64_t{1} << qb;
        qn5_r[p] = static_cast<uint8_t>(sv_rand64() & 1u);
        return qn5_r[p];
    }
    const int32_t scratch = 2 * n;
    clear_row(scratch);
    for (std::size_t k = 0; k < count; ++k) qn5_rowsum(scratch, n + marked[k]);
    const int32_t outcome = qn5_r[scratch];
    if (mode == 1) return outcome ? 1 : -1;
    return outcome;
}
