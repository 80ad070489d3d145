/*
 * Holds the simulators' shared state and empties it part by part; release sizes come mostly from
 * the part's own fields, so each part is cleared only after its arrays are released.
 */
#include "services/quantum/quantum_state.h"

#include <cstring>

#include "core/large_data.h"
#include "services/quantum/qmem.h"

VANTEL_LARGE_ZERO constinit QuantumState g_quantum;

void quantum_reset() {
    QuantumState& q = g_quantum;
    // Frees im too, since both arrays share this block.
    qmem::release(q.sv.re, q.sv.block_bytes);
    q.sv = {};

    qmem::release(q.qn5.x, q.qn5.words * 8);
    qmem::release(q.qn5.z, q.qn5.words * 8);
    // Signs here are single bytes, so the count isn't scaled by 8 as qn6's is.
    qmem::release(q.qn5.r, q.qn5.signs);
    q.qn5 = {};
    qmem::release(q.qn6.x, q.qn6.words * 8);
    qmem::release(q.qn6.z, q.qn6.words * 8);
    qmem::release(q.qn6.r, q.qn6.signs * 8);
    q.qn6 = {};
    qmem::release(q.twin.x, q.twin.words * 8);
    qmem::release(q.twin.z, q.twin.words * 8);
    qmem::release(q.twin.r, std::size_t(q.twin.wr) * 8);
    q.twin = {};

    const std::size_t term_words = std::size_t(QEXT_MAX_TERMS) * std::size_t(q.qext.wpr);
    qmem::release(q.qext.px, term_words * 8);
    qmem::release(q.qext.pz, term_words * 8);
    qmem::release(q.qext.cre, QEXT_MAX_TERMS * sizeof(double));
    qmem::release(q.qext.cim, QEXT_MAX_TERMS * sizeof(double));
    q.qext = {};

    // Sized by alloc_sites, the room held, not n; each site takes 262,144 bytes per array.
    const std::size_t site_bytes =
        std::size_t(q.mps.alloc_sites) * 128 * 256 * sizeof(double);  // MPS_SITE_DOUBLES a site
    qmem::release(q.mps.re, site_bytes);
    qmem::release(q.mps.im, site_bytes);
    qmem::release(q.mps.chi_arr, std::size_t(q.mps.alloc_sites + 1) * sizeof(int32_t));
    q.mps = {};
    // About 4 MiB, zeroed in place.
    std::memset(&q.mps_scratch, 0, sizeof q.mps_scratch);
}
