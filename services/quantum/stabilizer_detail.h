// What the stabilizer's files share and nothing else uses: the argument
// checks, the bit-sliced gate kernel, and the calls by which the row-major
// tableau and its bit-sliced twin keep each other informed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "services/quantum/simd_clones.h"
#include "services/quantum/stabilizer.h"

// The word loops over generators are what a tableau spends its time in.
#define QN_KERNEL VANTEL_SIMD_CLONES

namespace qn_detail {

inline int32_t clamp_qubits(int32_t n) {
    if (n > QN_MAX_QUBITS) return QN_MAX_QUBITS;
    if (n < 1) return 1;
    return n;
}

inline bool gate_args_ok(int32_t code, int32_t q, int32_t q2, int32_t n) {
    if (static_cast<uint32_t>(code) > 5) return false;
    if (q < 0 || q >= n) return false;
    if (code == 2 && (q2 < 0 || q2 >= n || q2 == q)) return false;
    return true;
}

// Tableau arrays are cleared by writing zeros, not by handing their pages
// back: every row and column is touched again by the next gates or layout
// conversion, and faulting 2 MiB pages back in (each cleared by the kernel)
// costs several times the writes, about 0.2 s per reset at 16,384 qubits.
inline void clear_words(void* p, std::size_t bytes) {
    if (p != nullptr) std::memset(p, 0, bytes);
}

// Makes the row-major arrays fit n qubits; their contents are left as they
// are when the size is unchanged. Returns false when storage is missing.
bool size_qn5(int32_t n);

// One gate on a bit-sliced tableau of wr words per qubit (the bitwise form
// of the row-major gate table, 64 generators per word).
void sliced_gate(uint64_t* xs, uint64_t* zs, uint64_t* r, int32_t wr, int32_t code, int32_t q, int32_t q2);

// The rows were rebuilt from elsewhere (initialised, or copied from the
// bit-sliced tableau): the twin no longer holds them and has nothing to hand
// back. A fresh tableau also starts a new run of single gates.
void twin_rows_rebuilt(bool fresh_tableau);

}  // namespace qn_detail
