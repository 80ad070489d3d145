// Stabilizer tableau simulators (CHP): 2n generators plus one scratch
// generator, each a Pauli product of x and z bits per qubit with a sign bit.
// Generators 0..n-1 are destabilizers, n..2n-1 stabilizers, 2n the scratch
// row used by measurement.
//
// Gate codes: 0 H(q), 1 S(q), 2 CNOT (control q, target q2), 3 X(q), 4 Z(q),
// 5 Y(q). Bad arguments (no tableau, qubit out of range, CNOT on one qubit,
// unknown code) change nothing.
#pragma once
#include "services/quantum/bit_table.h"
#include "services/quantum/quantum_state.h"

#include <cstdint>

// The largest qubit count; requests are clamped to 1..QN_MAX_QUBITS.
inline constexpr int32_t QN_MAX_QUBITS = 16384;

// Row-major tableau: one bit string per generator. Generator g occupies words
// g*qn5_wpr .. g*qn5_wpr + qn5_wpr - 1; qubit q is bit q % 64 of word q / 64.
// Padding bits above qubit n - 1 are always 0.
inline int32_t& qn5_n = g_quantum.qn5.n;
inline int32_t& qn5_rows = g_quantum.qn5.rows;  // 2n + 1
inline int32_t& qn5_wpr = g_quantum.qn5.wpr;    // (n + 63) / 64, at most 256
inline uint64_t*& qn5_x = g_quantum.qn5.x;
inline uint64_t*& qn5_z = g_quantum.qn5.z;
inline uint8_t*& qn5_r = g_quantum.qn5.r;  // one sign byte (0 or 1) per generator

// Bit-sliced tableau: one bit string per qubit holding that qubit's component
// of every generator. Qubit q occupies words q*qn6_wr .. q*qn6_wr + qn6_wr - 1;
// generator g is bit g % 64 of word g / 64. Generator bits above 2n are 0.
inline int32_t& qn6_n = g_quantum.qn6.n;
inline int32_t& qn6_rows = g_quantum.qn6.rows;  // 2n + 1
inline int32_t& qn6_wr = g_quantum.qn6.wr;      // 2n / 64 + 1, at most 513
inline uint64_t*& qn6_x = g_quantum.qn6.x;
inline uint64_t*& qn6_z = g_quantum.qn6.z;
inline uint64_t*& qn6_r = g_quantum.qn6.r;  // qn6_wr words of generator signs

// One gate on every generator but the scratch row of the row-major tableau.
void qn5_gate(int32_t code, int32_t q, int32_t q2);
// The same gate on the bit-sliced tableau, 64 generators per word operation.
void qn6_gate(int32_t code, int32_t q, int32_t q2);
// Generator h becomes the product of generators i and h (i unchanged).
void qn5_rowsum(int32_t h, int32_t i);

// Initialises the row-major tableau to |0...0> on n qubits (clamped to
// 1..16,384), reallocating only when its size changes. Returns 0, or -1 when
// an array could not be obtained (the kernels then do nothing).
int32_t qn5_init(int32_t n);
// The same for the bit-sliced tableau.
int32_t qn6_init(int32_t n);
// Copies the bit-sliced tableau into the row-major one (every generator bit
// and sign, the scratch row included), resizing the latter to the same n.
// Returns 0, or -1 when there is no bit-sliced tableau or no room.
int32_t qn6_copy_to_qn5();

// Measures qubit q of the row-major tableau in the Z basis. Mode 0 collapses
// and returns the outcome 0 or 1, drawing one sv_rand64 when it is random;
// mode 1 only looks: 0 when the outcome would be random, else -1 for outcome
// 0 and +1 for outcome 1 (the scratch row then holds the stabilizer product
// read).
// A deterministic outcome leaves that product in the scratch row in mode 0
// too. No tableau or q out of range: 0, nothing changed. While a gate
// batch's twin is current, measurements are taken on it for a while; results
// and the tableau afterwards are those of qn5_measure_rows, which works on
// the rows alone.
int32_t qn5_measure(int32_t q, int32_t mode);
int32_t qn5_measure_rows(int32_t q, int32_t mode);

// Gate batches on the row-major tableau. When qn5_batch_begin (given the
// batch length) returns true, the batch's gates go through qn5_gate_batched
// to a bit-sliced twin of the tableau, and the rows (qn5_x, qn5_z, qn5_r) are
// stale until qn5_sync: every reader of the row arrays calls qn5_sync first,
// every writer qn5_will_write (qn5_gate, qn5_rowsum and the initialisers do
// so themselves). Results are the same as qn5_gate's gate by gate; the
// scratch row is left alone. qn5_gate_batched without a twin is qn5_gate,
// until a run of such single gates has grown as long as a batch that would
// have taken the twin: then it builds the twin and stays on it.
// qn5_twin_pays_after(n) is that length: the batch or run after which the
// twin has paid for its conversions at n qubits.
int64_t qn5_twin_pays_after(int32_t n);
bool qn5_batch_begin(int64_t count);
void qn5_gate_batched(int32_t code, int32_t q, int32_t q2);
void qn5_sync();
void qn5_will_write();
