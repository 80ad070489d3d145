// Pauli-frame sampling of noisy Clifford circuits: 64 shots per word, each
// bit tracking the X and Z flips a shot carries relative to a noiseless
// reference run whose measurement results the program supplies.
#include <bit>
#include <new>
#include <utility>
#include <vector>

#include "services/quantum/statevector.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"

namespace {

inline constexpr int32_t kFrameQubits = 4096;
inline constexpr int32_t kMaxShots = 100000000;

uint64_t qfr_x[kFrameQubits];
uint64_t qfr_z[kFrameQubits];

// A word whose bits are each set with probability 2^-m.
uint64_t sparse_word(int32_t m) {
    uint64_t w = ~uint64_t{0};
    for (int32_t i = 0; i < m; ++i) w &= sv_rand64();
    return w;
}

// Whether cells [addr, addr + n) all exist (n >= 0).
bool cells_exist(int32_t addr, int64_t n) { return addr > 0 && int64_t{addr} + n <= MEM_MAX; }

void op_frame_sample() {
    const int32_t out_addr = pop_int();
    const int32_t shots = pop_int();
    const int32_t nq = pop_int();
    const int32_t nmeas = pop_int();
    const int32_t ref_addr = pop_int();
    const int32_t nops = pop_int();
    const int32_t ops_addr = pop_int();
    const int64_t meas = nmeas > 0 ? nmeas : 0;
    // Operands naming cells past the end of memory are refused as a whole:
    // such a circuit or output cannot be read or written.
    if (ops_addr <= 0 || ref_addr <= 0 || out_addr <= 0 || nops <= 0 || nq < 1 || nq > kFrameQubits || shots <= 0 ||
        !cells_exist(ops_addr, 3 * int64_t{nops}) || !cells_exist(ref_addr, meas) || !cells_exist(out_addr, meas)) {
        push_int(0);
        return;
    }
    std::vector<int32_t> ops, ref, counter;
    try {
        ops.resize(3 * static_cast<std::size_t>(nops));
        ref.resize(meas > 0 ? static_cast<std::size_t>(meas) : 1);
        counter.assign(ref.size(), 0);
    } catch (const std::bad_alloc&) {
        push_int(0);
        return;
    }
    const int32_t total = shots < kMaxShots ? shots : kMaxShots;
    for (std::size_t i = 0; i < ops.size(); ++i) ops[i] = cell_int(int64_t{ops_addr} + static_cast<int64_t>(i));
    for (int64_t j = 0; j < meas; ++j) ref[j] = cell_int(int64_t{ref_addr} + j);
    for (int32_t start = 0; start < total; start += 64) {
        const int32_t width = total - start < 64 ? total - start : 64;
        const uint64_t mask = width == 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
        for (int32_t q = 0; q < nq; ++q) qfr_x[q] = qfr_z[q] = 0;
        int64_t k = 0;
        for (int32_t i = 0; i < nops; ++i) {
            const int32_t code = ops[3 * i], q = ops[3 * i + 1], q2 = ops[3 * i + 2];
            if (q < 0 || q >= nq) continue;
            switch (code) {
                case 0: std::swap(qfr_x[q], qfr_z[q]); break;
                case 1: qfr_z[q] ^= qfr_x[q]; break;
                case 2:
                    if (q2 < 0 || q2 >= nq || q2 == q) break;
                    qfr_x[q2] ^= qfr_x[q];
                    qfr_z[q] ^= qfr_z[q2];
                    break;
                case 6:
                    if (k >= meas) break;
                    counter[k] += std::popcount(((ref[k] != 0 ? ~uint64_t{0} : 0) ^ qfr_x[q]) & mask);
                    qfr_z[q] ^= sv_rand64();
                    ++k;
                    break;
                case 7:
                case 8: {
                    const int32_t m = q2 < 1 ? 1 : q2 > 20 ? 20 : q2;
                    (code == 7 ? qfr_x : qfr_z)[q] ^= sparse_word(m);
                    break;
                }
                default: break;
            }
        }
    }
    for (int64_t j = 0; j < meas; ++j) {
        const int64_t cell = int64_t{out_addr} + j;
        Cube c;
        const uint32_t sum = static_cast<uint32_t>(cell_int(cell)) + static_cast<uint32_t>(counter[j]);
        cell_store(cell, *int_to_cube(&c, static_cast<int32_t>(sum)));
    }
    push_int(total);
}

}  // namespace

VANTEL_FAMILY_PART(q, frame) { family.add(OP_Q_FRAME_SAMPLE, op_frame_sample); }
