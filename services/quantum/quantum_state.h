// Everything the quantum simulators keep between calls, in one record with
// one reset. The simulators' headers give its fields the names the rest of
// the machine uses (sv_n, qn5_x, qext_chi, mps_re, ...) as references into
// g_quantum, so a reader finds the whole state here and a test clears it with
// quantum_reset().
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr int32_t QEXT_MAX_TERMS = 4096;
inline constexpr int32_t QEXT_MAX_WORDS = 256;

struct QuantumState {
    // Dense state vector (statevector.h).
    struct StateVector {
        int32_t n = 0;
        int32_t dim = 0;
        double* re = nullptr;  // both arrays are one block of block_bytes
        double* im = nullptr;
        std::size_t block_bytes = 0;
        uint64_t rng_s = 0;  // the shared quantum random generator; 0: not yet seeded
        uint64_t split_count = 0;
        uint64_t alloc_count = 0;
    } sv;

    // Row-major stabilizer tableau (stabilizer.h); words and signs are the
    // allocated sizes, in words and bytes.
    struct Tableau {
        int32_t n = 0, rows = 0, wpr = 0;
        uint64_t *x = nullptr, *z = nullptr;
        uint8_t* r = nullptr;
        std::size_t words = 0, signs = 0;
    } qn5;

    // Bit-sliced stabilizer tableau; words and signs in words.
    struct SlicedTableau {
        int32_t n = 0, rows = 0, wr = 0;
        uint64_t *x = nullptr, *z = nullptr, *r = nullptr;
        std::size_t words = 0, signs = 0;
    } qn6;

    // The row-major tableau's bit-sliced twin, which gate batches and long
    // runs of single gates work on; the rows are stale while rows_stale holds.
    struct Twin {
        uint64_t *x = nullptr, *z = nullptr, *r = nullptr;
        int32_t n = 0, wr = 0;
        std::size_t words = 0;
        bool current = false;      // holds the same tableau as the rows (or a newer one)
        bool rows_stale = false;   // the twin has gates the rows have not seen
        int64_t measure_work = 0;  // words swept by measurements since the last batch began
        int64_t row_gates = 0;     // single gates taken on the rows since the twin was last built
    } twin;

    // Pauli-sum state over the row-major tableau (paulisum.h).
    struct PauliSum {
        int32_t wpr = 0, chi = 0, t = 0;
        uint64_t *px = nullptr, *pz = nullptr;
        double *cre = nullptr, *cim = nullptr;
        uint64_t xq[QEXT_MAX_WORDS] = {};
        uint64_t zq[QEXT_MAX_WORDS] = {};
    } qext;

    // Matrix product state (mps.h); alloc_sites is what the site arrays hold room for.
    struct Mps {
        int32_t n = 0, cmax = 0;
        int32_t* chi_arr = nullptr;
        double *re = nullptr, *im = nullptr;
        int32_t alloc_sites = 0;
        double trunc = 0.0;
        int32_t press = 0;
        int32_t canon_flag = 0;
    } mps;

    // The MPS kernels' fixed scratch (no kernel is re-entrant).
    struct MpsScratch {
        double th_re[512 * 128], th_im[512 * 128];
        double mr[65536], mi[65536];
        double br[65536], bi[65536];
        double vr[65536], vi[65536];
        double w[256];
        int32_t ord[256];
    } mps_scratch{};
};

extern QuantumState g_quantum;

// Frees every simulator's arrays and puts every field back to its value at
// start-up: no state, no tableau, no terms, no sites, the generator unseeded.
void quantum_reset();
