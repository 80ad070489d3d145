// 729-lane vectors and the cell-level kernels over them.
#include "core/lanes729.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include "core/memory.h"

// Kernels that work on cubes as four small integer lanes, plus modular arithmetic on plain
// integers. The lane kernels share one path: unpack the trits, compute in 64 bits, clamp to the
// lane range, then pack. The clamp has to come before the pack, because packing wraps modulo 729
// and would turn a slightly too large lane into a negative one. The determinant reads whole cell
// values instead of lanes and eliminates in its own heap copy.
void cube729_unpack(const Cube* c, int32_t lanes[4]) {
    for (int k = 0; k < 4; ++k) lanes[k] = lane729_get(c, k);
}

Cube* cube729_pack(Cube* out, const int32_t lanes[4]) {
    int32_t v[4] = {lanes[0], lanes[1], lanes[2], lanes[3]};  // lanes may live in out
    for (int k = 0; k < 4; ++k) digit729_encode(v[k], out->t + 6 * k);
    out->layer = 0;
    out->type = 1;
    out->kind = 1;
    return out;
}

// Each product cell is stored as soon as it is summed, so dst must not overlap a or b, or later
// sums read results as inputs. With k below 1 the sums stay empty and zero cubes are written.
void mat729_multiply(int32_t dst, int32_t a, int32_t b, int32_t m, int32_t n, int32_t k) {
    if (m < 1 || n < 1) return;
    for (int64_t i = 0; i < m; ++i) {
        const int64_t row = static_cast<int64_t>(dst) + i * n;
        if (row >= MEM_MAX) return;
        for (int64_t j = 0; j < n; ++j) {
            const int64_t d = row + j;
            if (d < 0) continue;
            if (d >= MEM_MAX) break;
            int64_t acc[4] = {0, 0, 0, 0};  // 64 bits: long rows must clamp, not wrap
            for (int64_t x = 0; x < k; ++x) {
                int32_t la[4], lb[4];
                cube729_unpack(mem_at(static_cast<int64_t>(a) + i * k + x), la);
                cube729_unpack(mem_at(static_cast<int64_t>(b) + x * n + j), lb);
                for (int l = 0; l < 4; ++l) acc[l] += static_cast<int64_t>(la[l]) * lb[l];
            }
            int32_t lanes[4];
            for (int l = 0; l < 4; ++l) lanes[l] = lane729_clamp(acc[l]);
            cube729_pack(mem_at(d), lanes);
        }
    }
}

void vec729_batch_op(int32_t dst, int32_t src, int32_t n, int32_t op, int32_t param) {
    // Destination cells below 0 are skipped without work.
    const int64_t first = dst < 0 ? -static_cast<int64_t>(dst) : 0;
    for (int64_t i = first; i < n; ++i) {
        const int64_t d = static_cast<int64_t>(dst) + i;
        if (d >= MEM_MAX) return;
        const Cube s = *mem_at(static_cast<int64_t>(src) + i);
        int32_t in[4], outl[4] = {0, 0, 0, 0};
        cube729_unpack(&s, in);
        Cube r;
        switch (op) {
            case 0:
                // Lane 200 with param 2 gives 400 and clamps to 364; unclamped, the pack would
                // wrap it to -329.
                for (int l = 0; l < 4; ++l) outl[l] = lane729_clamp(static_cast<int64_t>(in[l]) * param);
                cube729_pack(&r, outl);
                break;
            case 1: cube_neg(&r, &s); break;
            case 2: {
                // Positive param moves lanes up; negative moves them down.
                const int64_t shift = param;
                for (int64_t l = 0; l < 4; ++l) {
                    // With param 1, lane 1 takes in[0] and lane 0 stays zero; a shift of four or
                    // more either way leaves all lanes zero.
                    const int64_t from = l - shift;
                    if (from >= 0 && from < 4) outl[l] = in[from];
                }
                cube729_pack(&r, outl);
                break;
            }
            case 3:
                for (int l = 0; l < 4; ++l) outl[l] = in[l] < 0 ? -in[l] : in[l];
                cube729_pack(&r, outl);
                break;
            default: r = s; break;
        }
        *mem_at(d) = r;
    }
}

// Both inputs are unpacked before out is written, so out may be a or b.
Cube* vec729_proj_cube(Cube* out, const Cube* a, const Cube* b) {
    int32_t la[4], lb[4], lanes[4] = {0, 0, 0, 0};
    cube729_unpack(a, la);
    cube729_unpack(b, lb);
    int64_t bb = 0, ab = 0;
    for (int k = 0; k < 4; ++k) {
        bb += static_cast<int64_t>(lb[k]) * lb[k];
        ab += static_cast<int64_t>(la[k]) * lb[k];
    }
    // Multiplying before dividing keeps precision: lanes 5 on 2 give 2 * 10 / 4 = 5, while 10 / 4
    // first would truncate to 2 and yield 4.
    if (bb != 0)
        for (int k = 0; k < 4; ++k) lanes[k] = lane729_clamp(lb[k] * ab / bb);
    return cube729_pack(out, lanes);
}

namespace {

// Inverse of an odd u modulo 2^32 (Newton: each step doubles the correct bits).
uint32_t odd_inverse(uint32_t u) {
    uint32_t x = u;  // correct to 3 bits
    // For u = 3 the first step gives x = -21, and 3 * -21 = -63 is 1 modulo 64: six correct bits
    // from three.
    for (int i = 0; i < 5; ++i) x *= 2u - u * x;
    return x;
}

}  // namespace

int32_t mat729_determinant(int32_t base, int32_t n) {
    if (n < 1) return 0;
    const int64_t nn = static_cast<int64_t>(n) * n;
    if (nn > MEM_MAX) return 0;
    // A failed allocation returns 0, which callers cannot tell from a singular matrix.
    std::unique_ptr<uint32_t[]> m(new (std::nothrow) uint32_t[static_cast<size_t>(nn)]);
    if (!m) return 0;
    for (int64_t i = 0; i < nn; ++i) m[i] = static_cast<uint32_t>(cube_to_int(mem_at(static_cast<int64_t>(base) + i)));

    // Elimination over Z/2^32: the pivot of least 2-adic valuation divides every
    // entry below it, so each row operation adds an integer multiple of the pivot
    // row and the determinant is kept exactly modulo 2^32.
    uint32_t det = 1;
    for (int64_t col = 0; col < n; ++col) {
        int64_t best = -1;
        int best_tz = 32;
        for (int64_t r = col; r < n; ++r) {
            const uint32_t v = m[r * n + col];
            if (v != 0 && __builtin_ctz(v) < best_tz) {
                best_tz = __builtin_ctz(v);
                best = r;
            }
        }
        if (best < 0) return 0;
        if (best != col) {
            // Columns left of col are already zero in both rows, so the swap starts at col.
            for (int64_t c = col; c < n; ++c) std::swap(m[best * n + c], m[col * n + c]);
            det = 0u - det;
        }
        const uint32_t pivot = m[col * n + col];
        det *= pivot;
        if (det == 0) return 0;  // enough factors of two: nothing can change it
        const uint32_t inv = odd_inverse(pivot >> best_tz);
        for (int64_t r = col + 1; r < n; ++r) {
            const uint32_t v = m[r * n + col];
            if (v == 0) continue;
            // Pivot 6 and v = 4 share the shift 1, so f = 2 * inverse(3) and f * 6 wraps to
            // exactly 4, clearing the entry.
            const uint32_t f = (v >> best_tz) * inv;
            for (int64_t c = col; c < n; ++c) m[r * n + c] -= f * m[col * n + c];
        }
    }
    return static_cast<int32_t>(det);
}

int64_t ntt_powmod(int64_t base, int64_t exp, int64_t m) {
    if (m < 1) return 0;
    unsigned __int128 result = 1 % static_cast<uint64_t>(m);
    // Brings a negative base into 0..m-1: -3 modulo 7 becomes 4.
    unsigned __int128 b = static_cast<uint64_t>(((base % m) + m) % m);
    while (exp > 0) {
        if (exp & 1) result = result * b % static_cast<uint64_t>(m);
        b = b * b % static_cast<uint64_t>(m);
        exp >>= 1;
    }
    return static_cast<int64_t>(result);
}

int32_t ntt_modinv(int32_t a, int32_t m) {
    if (m < 2) return 0;
    if (m == 2) return 1;
    // Fermat's little theorem: a = 3, m = 7 gives 3^5 = 243, which is 5, and 3 * 5 = 15 is 1
    // modulo 7. A multiple of m gives 0.
    return static_cast<int32_t>(ntt_powmod(a, static_cast<int64_t>(m) - 2, m));
}
