// Dense state-vector simulator of 1 to 26 qubits, and the quantum random
// generator that every sampling opcode shares.
//
// Amplitude index i is a basis state: bit q of i is qubit q. Real and
// imaginary parts live in two separate arrays (carved from one block). The
// kernels take no locks and run on the VM thread; only a matrix or named gate
// on a large state spreads over four worker threads, which the caller joins
// before returning.
#pragma once
#include "services/quantum/quantum_state.h"

#include <cstdint>
#include <thread>

// Number of qubits, 1..26 once initialised.
inline int32_t& sv_n = g_quantum.sv.n;
// Number of amplitudes, 2^sv_n; 0 before the first initialisation and after a
// failed allocation (every kernel then does nothing).
inline int32_t& sv_dim = g_quantum.sv.dim;
inline double*& sv_re = g_quantum.sv.re;
inline double*& sv_im = g_quantum.sv.im;
// xorshift64 state of the quantum random generator; 0 means not yet seeded.
inline uint64_t& sv_rng_s = g_quantum.sv.rng_s;

// The eight named one-qubit gates H, X, Y, Z, S, Sdg, T, Tdg as 2 x 2 complex
// matrices: m00.re, m00.im, m01.re, m01.im, m10.re, m10.im, m11.re, m11.im.
extern const double SV_G[8][8];

// The double nearest 1/sqrt(2).
inline constexpr double SV_H = 0.7071067811865476;

// The largest qubit count; larger requests are clamped to it.
inline constexpr int32_t SV_MAX_QUBITS = 26;

// The slice counters shared by the four orders of one split gate.
struct SvSplit;

// One kernel run over the amplitude pairs whose lower index lies in
// [start, end): op 0..7 is a gate code of SV_G, -1 the matrix m of this
// record; any other op leaves the amplitudes untouched.
struct SvWorkerArgs {
    int32_t start;
    int32_t end;
    int32_t mask;
    int32_t op;
    double m[8];
    // Set only on the orders of a split gate: the worker then claims its range
    // slice by slice and, once through, claims the slices the other workers
    // have not reached yet. Every pair is still computed once, by the same
    // formula, so the amplitudes do not depend on who computed them.
    SvSplit* split = nullptr;
};

// Thread routine and plain function: applies args->op to its range.
void* sv_worker(void* args);

// Applies the 2 x 2 matrix m to qubit q. Nothing without a state or when
// q is outside 0..sv_n-1. From 2^20 amplitudes the work runs on four
// threads, each starting on a quarter of the amplitude pairs, whatever the
// qubit, and taking over slices of the others' quarters when it is through
// with its own.
void sv_apply_mat(int32_t q, const double m[8]);

// Applies named gate g (0..7) to qubit q with the specialised formulas, under
// the same conditions and with the same four-way split as sv_apply_mat.
// Unknown codes and bad qubits change nothing.
void sv_apply_gate(int32_t g, int32_t q);

// o = a * b for 2 x 2 complex matrices; o may be the same array as a or b.
void sv_mat_mul(double o[8], const double a[8], const double b[8]);

// Initialises the state to |0...0> on n qubits (clamped to 1..26). The arrays
// are reallocated only when the size changes; returns sv_dim (0 when the
// allocation failed).
int32_t sv_init(int32_t n);

// Seeds sv_rng_s from VANTEL_QSEED, or from the clocks when it is unset or empty.
void sv_rng_seed();
// Next generator state (seeding first when sv_rng_s is 0).
uint64_t sv_rand64();
// Next draw as a multiple of 2^-53 in [0, 1).
double sv_rand01();

// Number of times a gate ran split over the four workers since start-up.
inline uint64_t& sv_split_count = g_quantum.sv.split_count;
// Number of array (re)allocations made by sv_init since start-up.
inline uint64_t& sv_alloc_count = g_quantum.sv.alloc_count;

namespace sv_detail {
// Starts one worker; replaced only by tests that need a creation to fail.
// Returns false when the thread could not be started.
extern bool (*start_worker)(std::thread& t, SvWorkerArgs* args);

// The plain one-loop pair kernel, index by index without vectors:
// what sv_worker computes, kept as the tests' reference.
void reference_worker(const SvWorkerArgs& args);
}  // namespace sv_detail
