// The bit-sliced stabilizer tableau: one bit string per qubit holding that
// qubit's component of every generator, so a gate is one pass over a column
// of words, 64 generators per word operation. The same gate kernel serves
// the row-major tableau's twin.
#include "services/quantum/stabilizer.h"

#include <cstddef>

#include "services/quantum/qmem.h"
#include "services/quantum/stabilizer_detail.h"

// The gate loop also gets a 512-bit form: a column of a few hundred words is
// its whole work per call, and at 1,000 to 4,096 qubits it comes from the
// caches, where the wider words take 5-10% off a gate.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define QN_WIDE_KERNEL __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define QN_WIDE_KERNEL
#endif

using qn_detail::clamp_qubits;
using qn_detail::clear_words;
using qn_detail::gate_args_ok;

namespace {

std::size_t &g_qn6_words = g_quantum.qn6.words, &g_qn6_signs = g_quantum.qn6.signs;

void release_qn6() {
    qmem::release(qn6_x, g_qn6_words * 8);
    qmem::release(qn6_z, g_qn6_words * 8);
    qmem::release(qn6_r, g_qn6_signs * 8);
    qn6_x = qn6_z = qn6_r = nullptr;
    g_qn6_words = g_qn6_signs = 0;
}

}  // namespace

QN_WIDE_KERNEL void qn_detail::sliced_gate(uint64_t* xs, uint64_t* zs, uint64_t* r, int32_t wr, int32_t code, int32_t q,
                                           int32_t q2) {
    uint64_t* xa = xs + std::size_t(q) * wr;
    uint64_t* za = zs + std::size_t(q) * wr;
    switch (code) {
        case 0:
            for (int32_t w = 0; w < wr; ++w) {
                const uint64_t x = xa[w], z = za[w];
                r[w] ^= x & z;
                xa[w] = z;
                za[w] = x;
            }
            break;
        case 1:
            for (int32_t w = 0; w < wr; ++w) {
                r[w] ^= xa[w] & za[w];
                za[w] ^= xa[w];
            }
            break;
        case 2: {
            uint64_t* xb = xs + std::size_t(q2) * wr;
            uint64_t* zb = zs + std::size_t(q2) * wr;
            for (int32_t w = 0; w < wr; ++w) {
                r[w] ^= xa[w] & zb[w] & ~(xb[w] ^ za[w]);
                xb[w] ^= xa[w];
                za[w] ^= zb[w];
            }
            break;
        }
        case 3:
            for (int32_t w = 0; w < wr; ++w) r[w] ^= za[w];
            break;
        case 4:
            for (int32_t w = 0; w < wr; ++w) r[w] ^= xa[w];
            break;
        default:
            for (int32_t w = 0; w < wr; ++w) r[w] ^= xa[w] ^ za[w];
            break;
    }
}

int32_t qn6_init(int32_t n) {
    n = clamp_qubits(n);
    const int32_t wr = (2 * n) / 64 + 1;
    const std::size_t words = std::size_t(n) * std::size_t(wr);
    qn6_rows = 2 * n + 1;
    qn6_wr = wr;
    if (n != qn6_n || qn6_x == nullptr || qn6_z == nullptr || qn6_r == nullptr) {
        release_qn6();
        qn6_n = n;
        qn6_x = static_cast<uint64_t*>(qmem::alloc_zeroed(words * 8, qmem::Touch::Now));
        qn6_z = static_cast<uint64_t*>(qmem::alloc_zeroed(words * 8, qmem::Touch::Now));
        qn6_r = static_cast<uint64_t*>(qmem::alloc_zeroed(std::size_t(wr) * 8));
        g_qn6_words = words;
        g_qn6_signs = std::size_t(wr);
        if (qn6_x == nullptr || qn6_z == nullptr || qn6_r == nullptr) {
            release_qn6();
            return -1;
        }
    } else {
        clear_words(qn6_x, words * 8);
        clear_words(qn6_z, words * 8);
        clear_words(qn6_r, std::size_t(wr) * 8);
    }
    // Destabilizer k is X on qubit k; stabilizer n + k is Z on qubit k.
    for (int32_t k = 0; k < n; ++k) {
        qn6_x[std::size_t(k) * wr + (k >> 6)] |= uint64_t{1} << (k & 63);
        const int32_t g = n + k;
        qn6_z[std::size_t(k) * wr + (g >> 6)] |= uint64_t{1} << (g & 63);
    }
    return 0;
}

int32_t qn6_copy_to_qn5() {
    if (qn6_x == nullptr || qn6_z == nullptr || qn6_r == nullptr) return -1;
    qn_detail::twin_rows_rebuilt(false);
    if (!qn_detail::size_qn5(qn6_n)) return -1;
    qn_transpose_bits(qn6_x, qn6_n, qn6_wr, qn5_x, qn5_rows, qn5_wpr);
    qn_transpose_bits(qn6_z, qn6_n, qn6_wr, qn5_z, qn5_rows, qn5_wpr);
    for (int32_t g = 0; g < qn5_rows; ++g) qn5_r[g] = static_cast<uint8_t>((qn6_r[g >> 6] >> (g & 63)) & 1);
    return 0;
}

void qn6_gate(int32_t code, int32_t q, int32_t q2) {
    if (qn6_x == nullptr || qn6_z == nullptr || qn6_r == nullptr) return;
    if (!gate_args_ok(code, q, q2, qn6_n)) return;
    qn_detail::sliced_gate(qn6_x, qn6_z, qn6_r, qn6_wr, code, q, q2);
}
