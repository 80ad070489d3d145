// The float opcodes on random operands against their definitions written
// with the trit and double routines: TFloats (plain, odd-tagged, marked by a
// layer of -1, with odd trit bytes), integers within and past the mantissa,
// zeros and the NaN and infinity patterns.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/tfloat.h"
#include "tests/support/test_seed.h"
#include "tests/vm/vm_fixture.h"
#include "vm/arith/arith.h"
#include "vm/isa/opcode_names.h"

namespace {

bool same_bytes(const Cube& a, const Cube& b) { return std::memcmp(&a, &b, sizeof(Cube)) == 0; }

std::string bytes_of(const Cube& c) {
    std::string s;
    for (int i = 0; i < 27; ++i) s += std::to_string(reinterpret_cast<const int8_t*>(&c)[i]) + " ";
    return s;
}

class FloatOps : public VmFixture {
protected:
    const TestSeed seed{2718};
    std::mt19937_64 rng{seed.value};
    int64_t in(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); }

    Cube operand() {
        Cube c;
        switch (in(0, 9)) {
            case 0: int_to_cube(&c, static_cast<int32_t>(in(-1000, 1000))); return c;
            case 1:
                int_to_cube(&c, static_cast<int32_t>(in(INT32_MIN, INT32_MAX)));
                return c;  // often past the mantissa
            case 2: tfloat_from_double(&c, 0.0); return c;
            default: break;
        }
        const int32_t m = static_cast<int32_t>(in(0, 3) == 0 ? in(-1000, 1000) : in(-TFLOAT_MANT_MAX, TFLOAT_MANT_MAX));
        const int32_t e = static_cast<int32_t>(in(0, 3) == 0 ? in(-364, 364) : in(-20, 20));
        // Written as it stands, not normalised: the opcodes meet such cubes too.
        int_to_trits_at(m, c.t, 0, 18);
        int_to_trits_at(e, c.t, 18, 6);
        c.layer = 0;
        c.type = 2;
        c.kind = 0;
        switch (in(0, 11)) {
            case 0:
                c.layer = -1;
                c.type = 1;
                c.kind = 1;
                break;  // float by its layer
            case 1: c.kind = static_cast<int8_t>(in(-2, 2)); break;
            case 2: c.t[in(0, 23)] = static_cast<int8_t>(in(2, 5)); break;  // not a trit
            case 3:
                std::memset(c.t, 0, 18);
                int_to_trits_at(1, c.t, 18, 6);
                break;  // the NaN pattern
            default: break;
        }
        return c;
    }

    // The result of op on a (below) and b (top): the top after it, and the
    // depth. A report is swallowed when `quiet`.
    static Cube run(int32_t op, const Cube& a, const Cube& b, int32_t* depth, bool quiet = false) {
        sp = 0;
        push(&a);
        push(&b);
        if (quiet) testing::internal::CaptureStderr();
        exec_opcode(op);
        if (quiet) testing::internal::GetCapturedStderr();
        *depth = sp;
        return sp > 0 ? stack[sp - 1] : Cube{};
    }
};

Cube promoted(const Cube& c) {
    Cube out;
    return *promote_to_tfloat(&out, &c);
}

TEST_F(FloatOps, ArithmeticMatchesTheDefinitions) {
    for (int i = 0; i < 10000; ++i) {
        Cube a = operand(), b = operand();
        if (!is_float_typed(&a) && !is_float_typed(&b)) b = promoted(b);
        if (in(0, 1)) {  // exponents near each other, so that sums meet
            Cube c = promoted(b);
            int_to_trits_at(tfloat_exponent(&a) + static_cast<int32_t>(in(-19, 19)), c.t, 18, 6);
            if (is_float_typed(&a)) b = c;
        }
        const Cube pa = promoted(a), pb = promoted(b);
        Cube want, neg = pb;
        for (int t = 0; t < TFLOAT_MANT_TRITS; ++t) neg.t[t] = static_cast<int8_t>(-neg.t[t]);
        int32_t depth;
        const std::string ops = bytes_of(a) + "| " + bytes_of(b);

        ASSERT_TRUE(same_bytes(run(OP_ADD, a, b, &depth), *tfloat_add(&want, &pa, &pb))) << "ADD " << ops;
        ASSERT_TRUE(same_bytes(run(OP_SUB, a, b, &depth), *tfloat_add(&want, &pa, &neg))) << "SUB " << ops;
        ASSERT_TRUE(same_bytes(run(OP_MUL, a, b, &depth), *tfloat_mul(&want, &pa, &pb))) << "MUL " << ops;

        const double x = cube_as_double(&a), y = cube_as_double(&b);
        const Cube got = run(OP_DIV, a, b, &depth, y == 0.0);
        ASSERT_EQ(depth, 1);
        if (y == 0.0) ASSERT_TRUE(same_bytes(got, *int_to_cube(&want, 0))) << "DIV " << ops;
        else ASSERT_TRUE(same_bytes(got, *tfloat_from_double(&want, x / y))) << "DIV " << ops;

        const struct {
            int32_t op;
            bool holds;
        } compares[] = {{OP_EQ, x == y}, {OP_NEQ, x != y}, {OP_GT, x > y},
                        {OP_LT, x < y},  {OP_GTE, x >= y}, {OP_LTE, x <= y}};
        for (const auto& c : compares) {
            const Cube r = run(c.op, a, b, &depth);
            ASSERT_EQ(cube_to_int(&r), c.holds ? 1 : -1) << c.op << " " << ops;
        }
    }
}

// A zero divisor is reported and gives integer 0 on the binary road too.
TEST_F(FloatOps, ZeroDivisorReports) {
    Cube five, zero;
    tfloat_from_double(&five, 5.0);
    tfloat_new(&zero, 0, 0);
    push(&five);
    push(&zero);
    const std::string said = run_captured(OP_DIV);
    EXPECT_NE(said.find("0으로 나누기"), std::string::npos);
    EXPECT_EQ(stack_ints(), std::vector<int32_t>{0});
    EXPECT_EQ(stack[0].type, 1);
}

// TOFLT keeps the layer and kind of what it converts, on both roads.
TEST_F(FloatOps, ToFloatKeepsTags) {
    for (bool odd_byte : {false, true}) {
        reset_run_state();
        Cube c;
        int_to_cube(&c, 1000000000);
        c.layer = -1;
        c.kind = -2;
        if (odd_byte) c.t[0] = 3;
        push(&c);
        exec_opcode(OP_TOFLT);
        ASSERT_EQ(sp, 1);
        EXPECT_EQ(stack[0].type, 2);
        EXPECT_EQ(stack[0].layer, -1);
        EXPECT_EQ(stack[0].kind, -2);
        EXPECT_NEAR(tfloat_to_double(&stack[0]), 1e9, 1e9 / 1e8) << odd_byte;
    }
}

}  // namespace
