#include "services/quantum/quantum_state.h"

#include <gtest/gtest.h>

#include "services/quantum/mps.h"
#include "services/quantum/paulisum.h"
#include "services/quantum/stabilizer.h"
#include "services/quantum/statevector.h"

namespace {

// Every simulator in use, a batch leaving its twin current, then one reset:
// the state is that of a fresh start (every kernel sees no state) and every
// simulator starts again from scratch. The names the machine uses are the
// record's fields, not copies of them.
TEST(QuantumState, OneResetClearsEverySimulator) {
    ASSERT_EQ(sv_init(3), 8);
    sv_apply_gate(0, 1);
    sv_rand64();
    ASSERT_EQ(qn5_init(300), 0);
    ASSERT_TRUE(qn5_batch_begin(1000));
    qn5_gate_batched(0, 4, 0);
    ASSERT_EQ(qn6_init(70), 0);
    ASSERT_EQ(qext_init(), 0);
    ASSERT_EQ(mps_init(4, 8), 0);
    mps_mr[7] = 1.5;
    EXPECT_EQ(&sv_n, &g_quantum.sv.n);
    EXPECT_EQ(&qn5_x, &g_quantum.qn5.x);
    EXPECT_EQ(&mps_mr[0], &g_quantum.mps_scratch.mr[0]);

    quantum_reset();
    EXPECT_EQ(sv_dim, 0);
    EXPECT_EQ(sv_re, nullptr);
    EXPECT_EQ(sv_rng_s, 0u);
    EXPECT_EQ(qn5_n, 0);
    EXPECT_EQ(qn5_x, nullptr);
    EXPECT_EQ(qn6_x, nullptr);
    EXPECT_FALSE(qn5_batch_begin(1000));  // no tableau, no twin
    EXPECT_FALSE(qext_ready());
    EXPECT_EQ(qext_px, nullptr);
    EXPECT_EQ(mps_n, 0);
    EXPECT_EQ(mps_re, nullptr);
    EXPECT_EQ(mps_mr[7], 0.0);

    // Everything starts again as on a fresh machine.
    ASSERT_EQ(sv_init(2), 4);
    EXPECT_EQ(sv_re[0], 1.0);
    ASSERT_EQ(qn5_init(65), 0);
    qn5_sync();
    EXPECT_EQ(qn5_x[0], 1u);  // destabilizer 0 is X on qubit 0
    ASSERT_EQ(mps_init(2, 4), 0);
    quantum_reset();
}

}  // namespace
