// Pauli-sum state over the row-major tableau: psi = sum_k c_k * P_k |S>, with
// |S> the tableau's stabilizer state and at most 4,096 terms. Term k is
// c_k * X^x * Z^z in this order on every qubit, so both bits set on a qubit
// mean X*Z (= -i*Y); every Clifford conjugation then scales c_k by 1, -1 or i.
//
// The terms are as wide as the tableau was when they were initialised; when
// the tableau is re-initialised to another width the state is not ready (its
// kernels do nothing) until it is initialised again.
#pragma once
#include "services/quantum/quantum_state.h"

#include <cstdint>

inline int32_t& qext_wpr = g_quantum.qext.wpr;  // words per term: qn5_wpr at initialisation
inline int32_t& qext_chi = g_quantum.qext.chi;  // live terms, 1..4,096
inline int32_t& qext_t = g_quantum.qext.t;      // T-type gates applied since initialisation
// Term k occupies words k*qext_wpr .. k*qext_wpr + qext_wpr - 1 (room for
// 4,096 terms); qubit q is bit q % 64 of word q / 64.
inline uint64_t*& qext_px = g_quantum.qext.px;
inline uint64_t*& qext_pz = g_quantum.qext.pz;
inline double*& qext_cre = g_quantum.qext.cre;  // 4,096 coefficients, real parts
inline double*& qext_cim = g_quantum.qext.cim;  // imaginary parts

// Scratch of qext_expect: the accumulated X and Z bits.
inline uint64_t (&qxq)[QEXT_MAX_WORDS] = g_quantum.qext.xq;
inline uint64_t (&qzq)[QEXT_MAX_WORDS] = g_quantum.qext.zq;

// Initialises the state to the single identity term with coefficient 1 over
// the current row-major tableau. Returns 0; -1 without a tableau; -2 when the
// tableau is wider than 256 words; -1 as well when the term arrays cannot be had.
int32_t qext_init();

// True while the terms exist and match the tableau's width.
bool qext_ready();

// Kind 1 multiplies c_k by i, kind 2 by -1 (a sign flip: zeros change sign);
// other kinds, and k outside the term storage, change nothing.
void qext_amp_i(int32_t k, int32_t kind);

// Replaces every live term P_k by G P_k G^-1 for Clifford gate code
// (0 H, 1 S, 2 CNOT control q target q2, 3 X, 4 Z, 5 Y), folding the sign or
// factor i into c_k. Nothing for an unknown code, an invalid CNOT, qubits
// beyond the terms' width, or a state that is not ready.
void qext_conj_gate(int32_t code, int32_t q, int32_t q2);

// Expectation <S|P|S> of P = X^x * Z^z (each qn5_wpr words) in the row-major
// tableau's state: -1 when it is 0 (or there is no usable tableau), else k in
// 0..3 with <S|P|S> = i^k.
int32_t qext_expect(const uint64_t* x, const uint64_t* z);
