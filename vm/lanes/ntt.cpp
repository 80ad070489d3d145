// Polynomial multiplication by number-theoretic transform, and the fields of
// packed coefficient records.
#include <cstdint>
#include <utility>

#include "core/lanes729.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"

namespace {

// Multiplies two polynomials of n coefficients modulo q and x^n + 1, and reads single fields out
// of two-cell coefficient records. The product weights coefficient i by psi^i, transforms both
// inputs with omega = psi^2, multiplies them pointwise, transforms back and removes the factors n
// and psi^i. This wraparound with a sign change needs psi^n = -1 modulo q. The tables are shared
// by all runs, so one product must finish before another starts.
constexpr int32_t kNttMax = 4096;
// The product's length lives this far past its first coefficient.
constexpr int64_t kLengthCell = 4096;

// Working tables, allocated once: psi powers and the two transforms.
int64_t g_psi_pow[kNttMax];
int64_t g_fa[kNttMax];
int64_t g_fb[kNttMax];

int64_t mulmod(int64_t a, int64_t b, int64_t q) {
    // Operands must be non-negative, since the casts would turn a negative value into a huge one;
    // reduce brings signed input into range first.
    return static_cast<int64_t>(static_cast<unsigned __int128>(a) * static_cast<uint64_t>(b) %
                                static_cast<uint64_t>(q));
}

// C++ % keeps the sign of v, hence the second step: -5 with q = 17 gives -5, then 12.
int64_t reduce(int64_t v, int64_t q) { return ((v % q) + q) % q; }

// In-place transform of n values with the primitive n-th root w: bit-reversal
// permutation, then radix-2 butterflies for block lengths 2, 4, ..., n.
void transform(int64_t* x, int32_t n, int64_t w, int64_t q) {
    for (int32_t i = 1, j = 0; i < n; ++i) {
        int32_t bit = n >> 1;
        // Adds one to j as a bit-reversed counter, carrying downward from the top bit: for n = 8,
        // j runs 4, 2, 6, 1, 5, 3, 7.
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        // The test i < j swaps each pair once; without it the second visit would undo the first.
        if (i < j) std::swap(x[i], x[j]);
    }
    for (int32_t len = 2; len <= n; len <<= 1) {
        // A block of len needs a len-th root of unity: with n = 8 this is w^4 for len 2 and w
        // itself for len 8.
        const int64_t step = ntt_powmod(w, n / len, q);
        for (int32_t start = 0; start < n; start += len) {
            int64_t tw = 1 % q;
            for (int32_t k = 0; k < len / 2; ++k) {
                const int64_t u = x[start + k];
                const int64_t v = mulmod(tw, x[start + k + len / 2], q);
                x[start + k] = (u + v) % q;
                // u and v lie in 0..q-1, so adding q keeps the difference from going negative
                // before %.
                x[start + k + len / 2] = (u - v + q) % q;
                tw = mulmod(tw, step, q);
            }
        }
    }
}

bool ntt_operands_ok(int32_t a, int32_t b, int32_t dst, int32_t n, int32_t q) {
    // n & (n - 1) clears the lowest set bit, so zero means a power of two: 8 & 7 is 0, 6 & 5 is 4.
    // The butterflies halve blocks evenly only for such n.
    if (n < 1 || n > kNttMax || (n & (n - 1)) != 0) return false;
    if (a <= 0 || b <= 0 || dst <= 0 || q <= 1) return false;
    // The whole product is written or nothing: its length cell is the last one.
    return static_cast<int64_t>(dst) + kLengthCell < MEM_MAX;
}

void op_poly_mul_ntt() {
    const int32_t psi_in = pop_int(), q32 = pop_int(), n = pop_int(), dst = pop_int(), b = pop_int(), a = pop_int();
    if (!ntt_operands_ok(a, b, dst, n, q32)) {
        push_int(0);
        return;
    }
    const int64_t q = q32;
    const int64_t psi = reduce(psi_in, q);
    const int64_t omega = mulmod(psi, psi, q);
    g_psi_pow[0] = 1 % q;
    for (int32_t i = 1; i < n; ++i) g_psi_pow[i] = mulmod(g_psi_pow[i - 1], psi, q);
    for (int32_t i = 0; i < n; ++i) {
        // Both inputs are copied into the tables before the first write to memory, so dst may
        // overlap a or b.
        g_fa[i] = mulmod(reduce(cell_int(static_cast<int64_t>(a) + i), q), g_psi_pow[i], q);
        g_fb[i] = mulmod(reduce(cell_int(static_cast<int64_t>(b) + i), q), g_psi_pow[i], q);
    }
    if (n > 1) {
        transform(g_fa, n, omega, q);
        transform(g_fb, n, omega, q);
    }
    for (int32_t i = 0; i < n; ++i) g_fa[i] = mulmod(g_fa[i], g_fb[i], q);
    // Running with the inverse of omega gives n times the weighted coefficients; n_inv below takes
    // that factor out.
    if (n > 1) transform(g_fa, n, ntt_modinv(static_cast<int32_t>(omega), q32), q);
    const int64_t n_inv = ntt_modinv(static_cast<int32_t>(n % q), q32);
    const int64_t psi_inv = ntt_modinv(static_cast<int32_t>(psi), q32);
    int64_t unpsi = 1 % q;
    for (int32_t i = 0; i < n; ++i) {
        int64_t v = mulmod(mulmod(g_fa[i], n_inv, q), unpsi, q);
        unpsi = mulmod(unpsi, psi_inv, q);
        // Centres the residue around zero. With n = 2, q = 17, psi = 4, (1 + 2x)(3 + 4x) leaves 12
        // and 10, stored as -5 and -7.
        if (v > q / 2) v -= q;
        mem_note_written(int64_t{dst} + i);
        int_to_cube(memory + dst + i, static_cast<int32_t>(v));
    }
    mem_note_written(int64_t{dst} + kLengthCell);
    int_to_cube(memory + dst + kLengthCell, n);
    push_int(0);
}

// Value of trits first..first+count-1 of c, read as a number of their own.
int64_t trit_field(const Cube* c, int first, int count) {
    int64_t v = 0;
    // Starts at the highest trit so that t[first] ends with weight 1: trits 1, -1, 1 read as 1 - 3
    // + 9 = 7.
    for (int i = first + count - 1; i >= first; --i) v = v * 3 + c->t[i];
    return v;
}

void op_coef_field() {
    const int32_t f = pop_int(), i = pop_int(), base = pop_int();
    const int64_t first = static_cast<int64_t>(base) + 2 * static_cast<int64_t>(i);
    // Both cells of the record must lie inside memory, whichever field is asked for, because field
    // 3 reads the second one.
    if (i < 0 || first < 0 || first + 1 >= MEM_MAX) {
        push_int(0);
        return;
    }
    const Cube* c = memory + first;
    int32_t r = 0;
    switch (f) {
        case 0: r = static_cast<int32_t>(trit_field(c, 0, 12)); break;
        case 1: r = static_cast<int32_t>(trit_field(c, 12, 9)); break;
        case 2: r = c->t[21]; break;
        case 3:
            // Trit 21 acts as the sign of the next cell's integer; the unsigned product wraps
            // where a signed one would be undefined.
            r = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(c->t[21])) *
                                     static_cast<uint32_t>(cube_to_int(memory + first + 1)));
            break;
        default: break;
    }
    push_int(r);
}

}  // namespace

VANTEL_FAMILY(ntt) {
    family.add(OP_COEF_FIELD, op_coef_field);
    family.add(OP_POLY_MUL_NTT, op_poly_mul_ntt);
}
