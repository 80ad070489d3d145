// Matrix-product-state simulator of up to 1,024 qubits: one complex tensor per
// site with a physical index of size 2 and bond indices of at most 128, the
// bonds capped by a chosen maximum of 2..128.
//
// Element A_q[a][s][b] (left bond a, physical s, right bond b) lies at index
// (q*128 + a)*256 + s*128 + b of mps_re / mps_im. Bond k (mps_chi_arr[k]) lies
// between sites k - 1 and k; entries 0 and n are the outer bonds, always 1.
// All scratch is global and fixed in size: no kernel is re-entrant.
#pragma once
#include "services/quantum/quantum_state.h"

#include <cstdint>

inline constexpr int32_t MPS_MAX_SITES = 1024;
inline constexpr int32_t MPS_MAX_BOND = 128;
inline constexpr int32_t MPS_SITE_DOUBLES = 128 * 256;

inline int32_t& mps_n = g_quantum.mps.n;
inline int32_t& mps_cmax = g_quantum.mps.cmax;
inline int32_t*& mps_chi_arr = g_quantum.mps.chi_arr;  // n + 1 bond sizes
inline double*& mps_re = g_quantum.mps.re;             // n * 32,768 doubles
inline double*& mps_im = g_quantum.mps.im;
inline double& mps_trunc = g_quantum.mps.trunc;   // discarded weight fraction, summed over two-site gates
inline int32_t& mps_press = g_quantum.mps.press;  // two-site gates cut by the cap with significant weight lost
inline int32_t& mps_canon_flag = g_quantum.mps.canon_flag;  // 0 after initialisation and after every two-site gate

// Two-site tensor theta[a][s][t][d] at row (2a + s)*2 + t, column d.
inline double (&mps_th_re)[512 * 128] = g_quantum.mps_scratch.th_re;
inline double (&mps_th_im)[512 * 128] = g_quantum.mps_scratch.th_im;
// Matrix of mps_svd_prepare, rows x cols, row-major with stride cols.
inline double (&mps_mr)[65536] = g_quantum.mps_scratch.mr;
inline double (&mps_mi)[65536] = g_quantum.mps_scratch.mi;
// Hermitian matrix of mps_heig, n x n with stride n; eigenvalues on its
// diagonal afterwards.
inline double (&mps_br)[65536] = g_quantum.mps_scratch.br;
inline double (&mps_bi)[65536] = g_quantum.mps_scratch.bi;
// Eigenvectors, one per column, stride n.
inline double (&mps_vr)[65536] = g_quantum.mps_scratch.vr;
inline double (&mps_vi)[65536] = g_quantum.mps_scratch.vi;
inline double (&mps_w)[256] = g_quantum.mps_scratch.w;       // eigenvalues clamped at 0
inline int32_t (&mps_ord)[256] = g_quantum.mps_scratch.ord;  // indices of mps_w, largest first

// Initialises |0...0> on n sites (clamped to 1..1,024) with bond cap cmax
// (clamped to 2..128); storage is reallocated only when n changes. Returns 0,
// or -1 when the storage could not be had.
int32_t mps_init(int32_t n, int32_t cmax);

// Applies the 2 x 2 gate (g00, g01, g10, g11) to site q (0 <= q < mps_n).
void mps_1q(int32_t q, const double re[4], const double im[4]);

// Two-qubit gate on sites q and q + 1 (0 <= q < mps_n - 1) followed by a
// truncated re-factorisation: kind 0 CNOT (control q), 1 CNOT (control q + 1),
// 2 CZ, anything else SWAP.
void mps_2q(int32_t q, int32_t kind);

// From the m x k matrix in mps_mr / mps_mi: eigen-decomposition of M^H M,
// mps_w and mps_ord filled; returns the number of eigenvalues above 1e-24.
int32_t mps_svd_prepare(int32_t m, int32_t k);

// Diagonalises the Hermitian n x n matrix (n <= 256) in mps_br / mps_bi in
// place: eigenvalues on the diagonal, zeros elsewhere, eigenvectors into
// mps_vr / mps_vi. Solved by LAPACK, opened on the first call; without it
// (one line on stderr says so) by mps_heig_jacobi. A matrix already diagonal
// is left as it is with identity eigenvectors.
void mps_heig(int32_t n);

// The next mps_heig opens LAPACK anew from `soname` (kept, not copied), for
// checking the fallback; the default is the system's liblapack.so.3.
void mps_lapack_reopen(const char* soname);

// The same by cyclic Jacobi rotations (at most 80 sweeps), leaving the
// eigenvalues on the diagonal in the rows they converge in. Slow (O(n^3) per
// sweep); kept as the reference for the LAPACK path and as its fallback when
// LAPACK reports no convergence.
void mps_heig_jacobi(int32_t n);

// The steps of mps_2q and mps_svd_prepare, exposed for measurement:
// the Gram matrix M^H M of the m x k matrix into mps_br / mps_bi;
void mps_gram(int32_t m, int32_t k);
// the contraction of sites q and q + 1 with gate kind into mps_mr / mps_mi
// (2L x 2R);
void mps_contract_pair(int32_t q, int32_t kind);
// and the rebuild of sites q and q + 1 from the first keep ordered
// eigenvectors, with the kept weight and total of the truncation.
void mps_rebuild_pair(int32_t q, int32_t keep, double kept, double total);
