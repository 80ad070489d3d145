// The row-major tableau's bit-sliced twin, for gate batches and long runs of
// single gates: the gates go to the twin, 64 generators per word operation,
// and the rows are caught up only when something reads them. Measurements
// right after a batch are taken on the twin while that stays cheaper.
#include "services/quantum/stabilizer.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

#include "services/quantum/bit_table.h"
#include "services/quantum/qmem.h"
#include "services/quantum/stabilizer_detail.h"
#include "services/quantum/statevector.h"

using qn_detail::gate_args_ok;
using qn_detail::sliced_gate;

namespace {

// Bit-sliced twin of the row-major tableau, for gate batches: a batch long
// enough to pay for two transposes runs on the twin, 64 generators per word
// operation, and leaves the rows stale until something reads them. The twin
// stays current while the rows are only read, so batch after batch stays in
// the sliced form.
QuantumState::Twin& g_twin = g_quantum.twin;

void release_twin() {
    qmem::release(g_twin.x, g_twin.words * 8);
    qmem::release(g_twin.z, g_twin.words * 8);
    qmem::release(g_twin.r, std::size_t(g_twin.wr) * 8);
    g_twin = QuantumState::Twin{};
}

// Forgets the twin's contents (rows were rewritten elsewhere); the rows must
// already be up to date.
void twin_invalidate() { g_twin.current = false; }

// Makes the twin hold the rows' tableau. False when it cannot be had.
bool twin_from_rows() {
    if (g_twin.current) return true;
    const int32_t n = qn5_n;
    int32_t wr = (2 * n) / 64 + 1;
    // The twin's columns start on whole 64-byte lines (8 words; the padding
    // stays 0): its gate loops and the conversions never split a line, which
    // takes a quarter off a gate at 1,000 qubits, and a large twin can be
    // streamed into like the rows.
    wr = (wr + 7) & ~7;
    const std::size_t words = std::size_t(n) * std::size_t(wr);
    if (g_twin.x == nullptr || g_twin.n != n) {
        release_twin();
        // Both transposes below write every word of the twin at once.
        g_twin.x = static_cast<uint64_t*>(qmem::alloc_zeroed(words * 8, qmem::Touch::Now));
        g_twin.z = static_cast<uint64_t*>(qmem::alloc_zeroed(words * 8, qmem::Touch::Now));
        g_twin.r = static_cast<uint64_t*>(qmem::alloc_zeroed(std::size_t(wr) * 8));
        g_twin.n = n;
        g_twin.wr = wr;
        g_twin.words = words;
        if (g_twin.x == nullptr || g_twin.z == nullptr || g_twin.r == nullptr) {
            release_twin();
            return false;
        }
    }
    qn_transpose_bits(qn5_x, qn5_rows, qn5_wpr, g_twin.x, n, wr);
    qn_transpose_bits(qn5_z, qn5_rows, qn5_wpr, g_twin.z, n, wr);
    for (int32_t w = 0; w < wr; ++w) g_twin.r[w] = 0;
    for (int32_t g = 0; g < qn5_rows; ++g) g_twin.r[g >> 6] |= uint64_t{qn5_r[g] & 1u} << (g & 63);
    g_twin.current = true;
    g_twin.rows_stale = false;
    g_twin.measure_work = 0;
    g_twin.row_gates = 0;
    return true;
}

// Row products r_i := r_p * r_i for every generator i in m, done on the
// bit-sliced twin one qubit column at a time. Column k's pivot bits are the
// masks ax[k], az[k] (all ones or zero, not both zero). Each generator keeps
// the running count mod 4 of its phase terms in c1 (low bit) and c2 (high);
// with the pivot's Pauli fixed per column the term is nonzero where
// any = (ax & z) ^ (az & x) and -1 where also sel, which is ~(x ^ az) under
// an X or Y pivot and z under a Z one. Four columns share a pass over the
// counters.
QN_KERNEL void eliminate4(uint64_t* const xs[4], uint64_t* const zs[4], const uint64_t ax[4], const uint64_t az[4],
                          const uint64_t* m, uint64_t* c1, uint64_t* c2, int32_t wr) {
    uint64_t *x0 = xs[0], *x1 = xs[1], *x2 = xs[2], *x3 = xs[3];
    uint64_t *z0 = zs[0], *z1 = zs[1], *z2 = zs[2], *z3 = zs[3];
    for (int32_t w = 0; w < wr; ++w) {
        const uint64_t mw = m[w];
        uint64_t a1 = c1[w], a2 = c2[w];
        auto col = [&](uint64_t* xc, uint64_t* zc, uint64_t px, uint64_t pz) {
            const uint64_t c = xc[w] & mw, d = zc[w] & mw;
            const uint64_t any = (px & d) ^ (pz & c);
            const uint64_t sel = (px & ~(c ^ pz)) | (~px & d);
            a2 ^= any & (a1 ^ (any & sel));
            a1 ^= any;
            xc[w] ^= mw & px;
            zc[w] ^= mw & pz;
        };
        col(x0, z0, ax[0], az[0]);
        col(x1, z1, ax[1], az[1]);
        col(x2, z2, ax[2], az[2]);
        col(x3, z3, ax[3], az[3]);
        c1[w] = a1;
        c2[w] = a2;
    }
}

QN_KERNEL void eliminate1(uint64_t* xc, uint64_t* zc, uint64_t px, uint64_t pz, const uint64_t* m, uint64_t* c1,
                          uint64_t* c2, int32_t wr) {
    for (int32_t w = 0; w < wr; ++w) {
        const uint64_t mw = m[w];
        const uint64_t c = xc[w] & mw, d = zc[w] & mw;
        const uint64_t any = (px & d) ^ (pz & c);
        const uint64_t sel = (px & ~(c ^ pz)) | (~px & d);
        c2[w] ^= any & (c1[w] ^ (any & sel));
        c1[w] ^= any;
        xc[w] ^= mw & px;
        zc[w] ^= mw & pz;
    }
}

// The first stabilizer (generator n..2n-1) whose X part covers qubit q on
// the twin, or -1.
int32_t twin_pivot(int32_t q) {
    const int32_t n = g_twin.n;
    const uint64_t* col = g_twin.x + std::size_t(q) * g_twin.wr;
    for (int32_t w = n >> 6; w <= (2 * n - 1) >> 6; ++w) {
        uint64_t bits = col[w];
        if (w == n >> 6) bits &= ~uint64_t{0} << (n & 63);
        if (bits == 0) continue;
        const int32_t g = w * 64 + std::countr_zero(bits);
        return g < 2 * n ? g : -1;
    }
    return -1;
}

// A measurement with a random outcome on the twin, the same steps as on the
// rows: every other generator with X on q times the pivot p, the pivot moved
// to its destabilizer, then the pivot becomes +-Z_q with one random draw.
int32_t twin_measure_random(int32_t q, int32_t p) {
    const int32_t n = g_twin.n, wr = g_twin.wr;
    const std::size_t uwr = std::size_t(wr);
    std::vector<uint64_t> work(3 * uwr, 0);
    uint64_t *m = work.data(), *c1 = m + uwr, *c2 = c1 + uwr;
    const uint64_t* xq = g_twin.x + std::size_t(q) * uwr;
    for (int32_t w = 0; w < wr; ++w) m[w] = xq[w];
    // Generators 0..2n-1 only (the scratch row is not one), and not p itself.
    for (int32_t g = 2 * n; g < wr * 64; ++g) m[g >> 6] &= ~(uint64_t{1} << (g & 63));
    m[p >> 6] &= ~(uint64_t{1} << (p & 63));

    uint64_t *xs[4], *zs[4], ax[4], az[4];
    int k = 0;
    int64_t swept = 0;
    const std::size_t pw = std::size_t(p >> 6);
    const int pb = p & 63;
    for (int32_t j = 0; j < n; ++j) {
        uint64_t *xc = g_twin.x + std::size_t(j) * uwr, *zc = g_twin.z + std::size_t(j) * uwr;
        const uint64_t px = uint64_t{0} - ((xc[pw] >> pb) & 1u), pz = uint64_t{0} - ((zc[pw] >> pb) & 1u);
        if ((px | pz) == 0) continue;
        xs[k] = xc, zs[k] = zc, ax[k] = px, az[k] = pz;
        if (++k == 4) {
            eliminate4(xs, zs, ax, az, m, c1, c2, wr);
            k = 0;
        }
        swept += wr;
    }
    for (int i = 0; i < k; ++i) eliminate1(xs[i], zs[i], ax[i], az[i], m, c1, c2, wr);
    g_twin.measure_work += swept;

    // The new sign of r_p * r_i is - exactly when the count is 2 mod 4 after
    // both signs are added in (an odd count leaves +, as on the rows).
    uint64_t* r = g_twin.r;
    const uint64_t rp = uint64_t{0} - ((r[pw] >> pb) & 1u);
    for (int32_t w = 0; w < wr; ++w) r[w] = (r[w] & ~m[w]) | (m[w] & ~c1[w] & (r[w] ^ rp ^ c2[w]));

    // Generator p - n becomes generator p, which becomes +-Z_q.
    const int32_t d = p - n;
    const std::size_t dw = std::size_t(d >> 6);
    const int db = d & 63;
    auto move_bit = [&](uint64_t* col) {
        const uint64_t b = (col[pw] >> pb) & 1u;
        col[dw] = (col[dw] & ~(uint64_t{1} << db)) | (b << db);
        col[pw] &= ~(uint64_t{1} << pb);
    };
    for (int32_t j = 0; j < n; ++j) {
        move_bit(g_twin.x + std::size_t(j) * uwr);
        move_bit(g_twin.z + std::size_t(j) * uwr);
    }
    move_bit(r);
    g_twin.z[std::size_t(q) * uwr + pw] |= uint64_t{1} << pb;
    const uint64_t outcome = sv_rand64() & 1u;
    r[pw] |= outcome << pb;
    g_twin.rows_stale = true;
    return int32_t(outcome);
}

// Inclusive prefix parity within a word: bit k becomes the XOR of bits 0..k.
inline uint64_t prefix_parity(uint64_t v) {
    v ^= v << 1;
    v ^= v << 2;
    v ^= v << 4;
    v ^= v << 8;
    v ^= v << 16;
    v ^= v << 32;
    return v;
}

// One qubit column of the scratch product for a deterministic outcome: the
// stabilizers selected by m (generator bits n..2n-1) multiplied into the
// scratch in ascending order. The scratch's bit before stabilizer g is the
// prefix parity of the selected bits below g, so each stabilizer's phase
// term at this qubit is known without the sequence; c1/c2 count them mod 4
// per stabilizer. Returns the scratch's x bit in bit 0, z bit in bit 1.
QN_KERNEL unsigned scratch_column(const uint64_t* xc, const uint64_t* zc, const uint64_t* m, uint64_t* c1, uint64_t* c2,
                                  int32_t w0, int32_t w1) {
    uint64_t carry_x = 0, carry_z = 0;
    for (int32_t w = w0; w <= w1; ++w) {
        const uint64_t a = xc[w] & m[w], b = zc[w] & m[w];
        if ((a | b) == 0) continue;
        const uint64_t ix = prefix_parity(a) ^ carry_x, iz = prefix_parity(b) ^ carry_z;
        const uint64_t c = ix ^ a, d = iz ^ b;
        const uint64_t plus = (a & b & ~c & d) | (a & ~b & c & d) | (~a & b & c & ~d);
        const uint64_t minus = (a & b & c & ~d) | (a & ~b & ~c & d) | (~a & b & c & d);
        const uint64_t any = plus | minus;
        c2[w] ^= any & (c1[w] ^ minus);
        c1[w] ^= any;
        carry_x = uint64_t{0} - (ix >> 63);
        carry_z = uint64_t{0} - (iz >> 63);
    }
    return unsigned(carry_x & 1u) | unsigned(carry_z & 2u);
}

// A deterministic outcome on the twin: the scratch product of the
// stabilizers n + i for every destabilizer i with X on q, built column by
// column and written to the rows' scratch row (which the twin never hands
// back). Its sign is then summed stabilizer by stabilizer in order, with the
// rows' rule (an odd count leaves +), so even a tableau that is no stabilizer
// state gets the rows' answer.
int32_t twin_measure_deterministic(int32_t q, int32_t mode) {
    const int32_t n = g_twin.n, wr = g_twin.wr;
    const std::size_t uwr = std::size_t(wr);
    std::vector<uint64_t> work(3 * uwr, 0);
    uint64_t *m = work.data(), *c1 = m + uwr, *c2 = c1 + uwr;
    const uint64_t* xq = g_twin.x + std::size_t(q) * uwr;
    for (int32_t i = 0; i < n; ++i)
        if ((xq[i >> 6] >> (i & 63)) & 1u) m[(n + i) >> 6] |= uint64_t{1} << ((n + i) & 63);
    const int32_t w0 = n >> 6, w1 = (2 * n - 1) >> 6;
    const int32_t scratch = 2 * n;
    uint64_t *sx = qn5_x + std::size_t(scratch) * qn5_wpr, *sz = qn5_z + std::size_t(scratch) * qn5_wpr;
    std::memset(sx, 0, std::size_t(qn5_wpr) * 8);
    std::memset(sz, 0, std::size_t(qn5_wpr) * 8);
    for (int32_t j = 0; j < n; ++j) {
        const unsigned bits =
            scratch_column(g_twin.x + std::size_t(j) * uwr, g_twin.z + std::size_t(j) * uwr, m, c1, c2, w0, w1);
        sx[j >> 6] |= uint64_t{bits & 1u} << (j & 63);
        sz[j >> 6] |= uint64_t{(bits >> 1) & 1u} << (j & 63);
    }
    g_twin.measure_work += int64_t{n} * (w1 - w0 + 1);
    unsigned r = 0;
    for (int32_t w = w0; w <= w1; ++w)
        for (uint64_t bits = m[w]; bits != 0; bits &= bits - 1) {
            const int b = std::countr_zero(bits);
            const unsigned count = unsigned((c1[w] >> b) & 1u) + 2 * unsigned((c2[w] >> b) & 1u);
            const unsigned rg = unsigned((g_twin.r[w] >> b) & 1u);
            r = ((2 * (r + rg) + count) & 3u) == 2 ? 1 : 0;
        }
    qn5_r[scratch] = static_cast<uint8_t>(r);
    if (mode == 1) return r ? 1 : -1;
    return int32_t(r);
}

}  // namespace

// The twin pays once the row-major gates it spares have cost what its two
// conversions (rows to twin, and back when the rows are read) cost. Measured
// (vantel_quantum_bench, BM_TwinBreakEven): about 8 to 11 gates up to 1,000
// qubits, 30 to 40 at 4,096, 50 to 75 at 8,192 and 60 at 16,384. Up to a few
// thousand qubits the rows stay in the caches and both costs grow with n;
// beyond, a row-major gate's 2n row visits miss the caches and grow as fast
// as the conversions, so the length stops growing. A batch that long, or
// that many single gates in a row, takes the twin.
int64_t qn5_twin_pays_after(int32_t n) {
    const int64_t gates = int64_t{n} / 128 + 4;
    return gates < 8 ? 8 : gates > 64 ? 64 : gates;
}

void qn_detail::twin_rows_rebuilt(bool fresh_tableau) {
    g_twin.rows_stale = false;
    if (fresh_tableau) g_twin.row_gates = 0;
    twin_invalidate();
}

void qn5_sync() {
    if (!g_twin.rows_stale) return;
    // The scratch row is not a gate's business: only generators 0..2n-1 come
    // back, whatever the twin's copy of the scratch bits went through.
    const int32_t gens = 2 * qn5_n;
    qn_transpose_bits(g_twin.x, g_twin.n, g_twin.wr, qn5_x, gens, qn5_wpr);
    qn_transpose_bits(g_twin.z, g_twin.n, g_twin.wr, qn5_z, gens, qn5_wpr);
    for (int32_t g = 0; g < gens; ++g) qn5_r[g] = static_cast<uint8_t>((g_twin.r[g >> 6] >> (g & 63)) & 1);
    g_twin.rows_stale = false;
}

void qn5_will_write() {
    qn5_sync();
    twin_invalidate();
}

bool qn5_batch_begin(int64_t count) {
    if (qn5_x == nullptr || qn5_z == nullptr || qn5_r == nullptr) return false;
    if (!g_twin.current && count < qn5_twin_pays_after(qn5_n)) return false;
    // Measurements between batches get a fresh allowance on the twin.
    g_twin.measure_work = 0;
    return twin_from_rows();
}

void qn5_gate_batched(int32_t code, int32_t q, int32_t q2) {
    if (!g_twin.current) {
        // A program that applies its gates one at a time gets the twin once its
        // run of single gates has cost what building the twin would.
        const bool build = qn5_x != nullptr && ++g_twin.row_gates >= qn5_twin_pays_after(qn5_n);
        if (!build || !twin_from_rows()) {
            if (build) g_twin.row_gates = 0;  // no room for a twin: try again after as many gates
            qn5_gate(code, q, q2);
            return;
        }
    }
    if (!gate_args_ok(code, q, q2, qn5_n)) return;
    sliced_gate(g_twin.x, g_twin.z, g_twin.r, g_twin.wr, code, q, q2);
    g_twin.rows_stale = true;
}

int32_t qn5_measure(int32_t q, int32_t mode) {
    if (qn5_x == nullptr || qn5_z == nullptr || qn5_r == nullptr || q < 0 || q >= qn5_n) return 0;
    // On the twin a random outcome costs about what it costs on the rows, and
    // staying there spares the transposes both ways; once measurements have
    // swept about two transposes' worth of words, the rows take over (so a run
    // of measurements loses at most that against starting on the rows).
    if (g_twin.current && g_twin.n == qn5_n && g_twin.measure_work < 4 * int64_t{g_twin.n} * int64_t{g_twin.wr}) {
        const int32_t p = twin_pivot(q);
        if (p < 0) return twin_measure_deterministic(q, mode);
        if (mode == 1) return 0;
        return twin_measure_random(q, p);
    }
    return qn5_measure_rows(q, mode);
}
