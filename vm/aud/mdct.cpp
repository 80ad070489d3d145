// The windowed MDCT of an audio slot as a list of quantised coefficient
// pairs in cell memory, its inverse, and the vanished-coefficient count.
//
// A list is pairs of cells (header: index k in trits 0-11, frame in 12-20,
// sign in 21; magnitude: |q| in trits 0-23) followed by six integer trailer
// cells: stored pairs, vanished coefficients, half-block N, frames,
// trunc(peak * 1e6), source sample count.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <vector>

#include "core/memory.h"
#include "vm/arith/arith.h"
#include "vm/aud/aud.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"

namespace {

constexpr int32_t kMaxHalfBlock = 1024;
constexpr int kTrailerCells = 6;
// 3^24 in 32-bit arithmetic wraps to -1,038,305,055; lists have always been
// quantised with half of that wrapped value and its twenty-thousandth as the
// vanish threshold. Encoder and decoder share the scale, so its sign cancels.
constexpr int32_t kPow3_24Wrapped = static_cast<int32_t>(3486784401u * 81u);
static_assert(kPow3_24Wrapped == -1038305055);
constexpr double kScale = kPow3_24Wrapped / 2;        // -519,152,527
constexpr int64_t kVanish = kPow3_24Wrapped / 20000;  // -51,915

// Window w[n] and basis C[n][k] of half-block n_half.
struct MdctTables {
    int32_t n_half;
    std::vector<double> window;  // 2N
    std::vector<double> basis;   // 2N x N, row n
    explicit MdctTables(int32_t n)
        : n_half(n), window(2 * static_cast<size_t>(n)), basis(2 * static_cast<size_t>(n) * n) {
        const double pi = std::numbers::pi;
        for (int32_t i = 0; i < 2 * n; ++i) {
            window[i] = std::sin(pi / (2.0 * n) * (i + 0.5));
            for (int32_t k = 0; k < n; ++k)
                basis[static_cast<size_t>(i) * n + k] = std::cos(pi / n * (i + 0.5 + n / 2.0) * (k + 0.5));
        }
    }
    const double* row(int32_t i) const { return basis.data() + static_cast<size_t>(i) * n_half; }
};

// Writes cells only below the limit (the heap's lowest used cell, or the end
// of memory), so a list can never run into heap records or map blocks.
int64_t list_limit() {
    const int64_t heap_floor = static_cast<int64_t>(heap_ptr) + 1;
    return heap_floor < MEM_MAX ? heap_floor : MEM_MAX;
}

Cube pair_header(int32_t k, int32_t frame, int32_t q) {
    Cube c{};
    int_to_trits_at(k, c.t, 0, 12);
    int_to_trits_at(frame, c.t, 12, 9);
    c.t[21] = q > 0 ? 1 : -1;
    c.layer = 0;
    c.type = 1;
    c.kind = 1;
    return c;
}

Cube pair_magnitude(int32_t magnitude) {
    Cube c{};
    int_to_trits_at(magnitude, c.t, 0, 24);
    c.layer = 1;
    c.type = 1;
    c.kind = -1;
    return c;
}

void write_trailer(int64_t at, int64_t limit, const int32_t (&values)[kTrailerCells]) {
    if (at < 0 || at + kTrailerCells > limit) return;
    Cube c;
    for (int i = 0; i < kTrailerCells; ++i) cell_store(at + i, *int_to_cube(&c, values[i]));
}

void mdct_forward(int32_t slot) {
    const int32_t len = aud_used(slot);
    const int32_t n = len > 2047 ? kMaxHalfBlock : len / 2;
    const int32_t base = mem_count > 0 ? mem_count : MEM_MAX / 2;
    const int64_t limit = list_limit();
    if (n == 0) {
        // Too short for one block: an empty list that still names its length.
        const int32_t trailer[kTrailerCells] = {0, 0, 0, 0, 0, len};
        write_trailer(base, limit, trailer);
        push_int(base);
        push_int(0);
        return;
    }
    const int32_t frames = len / n + 1;
    std::vector<double> buf(static_cast<size_t>(len) + 2 * static_cast<size_t>(n), 0.0);
    for (int32_t i = 0; i < len; ++i) buf[static_cast<size_t>(n) + i] = aud_data[slot][i] * 3.0517578125e-5;
    const MdctTables tab(n);

    std::vector<double> coef(static_cast<size_t>(frames) * n, 0.0);
    double peak = 1e-15;
    for (int32_t f = 0; f < frames; ++f) {
        double* x = coef.data() + static_cast<size_t>(f) * n;
        const double* in = buf.data() + static_cast<size_t>(f) * n;
        for (int32_t i = 0; i < 2 * n; ++i) {
            const double a = in[i] * tab.window[i];
            const double* c = tab.row(i);
            for (int32_t k = 0; k < n; ++k) x[k] += a * c[k];
        }
        for (int32_t k = 0; k < n; ++k) peak = std::max(peak, std::fabs(x[k]));
    }

    int32_t stored = 0;
    int32_t vanished = 0;
    int64_t at = base;
    for (int32_t f = 0; f < frames; ++f) {
        for (int32_t k = 0; k < n; ++k) {
            const int32_t q = double_to_int32(std::round(kScale * coef[static_cast<size_t>(f) * n + k] / peak));
            const int64_t magnitude = std::llabs(q);
            if (magnitude <= kVanish) {
                ++vanished;
                continue;
            }
            ++stored;
            if (at >= 0 && at + 2 <= limit) {
                cell_store(at, pair_header(k, f, q));
                cell_store(at + 1, pair_magnitude(static_cast<int32_t>(magnitude)));
                at += 2;
            }
        }
    }
    const int32_t trailer[kTrailerCells] = {stored, vanished, n, frames, double_to_int32(peak * 1000000.0), len};
    write_trailer(at, limit, trailer);
    push_int(base);
    push_int(static_cast<int32_t>(at - base));
}

void op_aud_mdct_fwd() {
    const int32_t slot = aud_slot_of(pop_int());
    if (slot < 0) {
        push_int(0);
        push_int(0);
        return;
    }
    try {
        mdct_forward(slot);
    } catch (const std::bad_alloc&) {
        push_int(0);
        push_int(0);
    }
}

// First pair j whose cell base + 2j + offset lies at or above cell 0.
int64_t first_pair(int32_t base, int32_t offset) {
    const int64_t first = static_cast<int64_t>(base) + offset;
    return first >= 0 ? 0 : (-first + 1) / 2;
}

// A trailer cell, or `missing` when it lies outside memory.
int32_t trailer_cell(int64_t at, int32_t missing) { return mem_valid(at) ? cell_int(at) : missing; }

int32_t mdct_inverse(int32_t rate, int32_t count, int32_t base) {
    const int64_t t = static_cast<int64_t>(base) + count;
    int32_t n = trailer_cell(t + 2, kMaxHalfBlock);
    if (n <= 0) n = kMaxHalfBlock;
    const int32_t frames = trailer_cell(t + 3, 0);
    double peak = trailer_cell(t + 4, 1000000) / 1000000.0;
    if (peak < 1e-15) peak = 1.0;
    const int32_t length = trailer_cell(t + 5, 0);
    // A list no encoder could have written is refused before anything is
    // sized from it: N above the encoder's block, or more frames than a full
    // slot needs.
    if (n > kMaxHalfBlock || frames < 0 || frames > AUD_MAX_SAMPLES / n + 1) return -1;
    const int64_t out = (static_cast<int64_t>(frames) + 2) * n;
    // Every buffer is taken before the slot, so running out of memory
    // leaves no slot behind.
    const size_t span = 2 * static_cast<size_t>(n) + static_cast<size_t>(out);
    std::vector<double> coef(static_cast<size_t>(frames) * n, 0.0);
    std::vector<char> frame_used(static_cast<size_t>(frames), 0);
    std::vector<double> acc(span, 0.0);
    std::vector<double> wsum(span, 0.0);
    const MdctTables tab(n);
    const int32_t slot = aud_alloc(rate, 1, static_cast<int32_t>(std::min<int64_t>(out, AUD_MAX_SAMPLES)));
    if (slot < 0) return -1;

    // The pairs, gathered per frame in one pass: a later pair for the same
    // coefficient replaces an earlier one.
    const int64_t pairs = (static_cast<int64_t>(count) + 1) / 2;
    for (int64_t j = first_pair(base, 0); j < pairs; ++j) {
        const int64_t at = static_cast<int64_t>(base) + 2 * j;
        if (at + 1 >= MEM_MAX) break;
        const Cube& h = memory[at];
        const int32_t k = trits_to_int(h.t, 12);
        const int32_t f = trits_to_int(h.t + 12, 9);
        if (f < 0 || f >= frames || k < 0 || k >= n) continue;
        const double sign = h.t[21] == 1 ? 1.0 : -1.0;
        coef[static_cast<size_t>(f) * n + k] = sign * cube_to_int(&memory[at + 1]) / kScale * peak;
        frame_used[f] = 1;
    }

    const double gain = 2.0 / n;
    for (int32_t f = 0; f < frames; ++f) {
        const double* c = coef.data() + static_cast<size_t>(f) * n;
        for (int32_t i = 0; i < 2 * n; ++i) {
            const size_t at = static_cast<size_t>(f) * n + i;
            if (at >= span) break;
            if (frame_used[f]) {
                const double* row = tab.row(i);
                double sum = 0.0;
                for (int32_t k = 0; k < n; ++k) sum += c[k] * row[k];
                acc[at] += gain * tab.window[i] * sum;
            }
            wsum[at] += tab.window[i] * tab.window[i];
        }
    }

    int64_t samples = length > 0 ? length : out;
    if (samples > aud_len[slot]) samples = aud_len[slot];
    for (int64_t i = 0; i < samples; ++i) {
        double y = acc[n + i] / std::max(wsum[n + i], 1e-10);
        y = std::clamp(y, -1.0, 1.0);
        aud_data[slot][i] = static_cast<int16_t>(32767.0 * y);
    }
    aud_len[slot] = static_cast<int32_t>(samples);
    return slot;
}

void op_aud_mdct_inv() {
    const int32_t rate = pop_int();
    const int32_t count = pop_int();
    const int32_t base = pop_int();
    int32_t slot = -1;
    try {
        slot = mdct_inverse(rate, count, base);
    } catch (const std::bad_alloc&) {
        slot = -1;
    }
    aud_push_handle(slot);
}

void op_aud_vanish() {
    (void)pop_int();
    const int32_t count = pop_int();
    const int32_t base = pop_int();
    int32_t nonzero = 0;
    int32_t zero = 0;
    const int64_t pairs = count > 0 ? (static_cast<int64_t>(count) + 1) / 2 : 0;
    for (int64_t j = first_pair(base, 1); j < pairs; ++j) {
        const int64_t at = static_cast<int64_t>(base) + 2 * j + 1;
        if (at >= MEM_MAX) break;
        if (cube_to_int(&memory[at]) == 0) ++zero;
        else ++nonzero;
    }
    push_int(nonzero);
    push_int(zero);
}

}  // namespace

VANTEL_FAMILY_PART(aud, mdct) {
    family.add(OP_AUD_MDCT_FWD, op_aud_mdct_fwd);
    family.add(OP_AUD_MDCT_INV, op_aud_mdct_inv);
    family.add(OP_AUD_VANISH, op_aud_vanish);
}
