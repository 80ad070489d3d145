// Vectors, matrices, easing and noise.
//
// Vectors and matrices are runs of cells, one Cube per element, matrices row
// by row. Results are written element by element as they are computed, so an
// output overlapping an input reads what was already written. Reads go
// through mem_at and writes reach only cells of memory; a matrix larger than
// memory cannot exist and is refused. Easing and interpolation work in
// thousandths (t = 1000 ends the interval) with the rounding quotients of the
// statistics family.
#include <cstdint>

#include "core/trits.h"
#include "vm/arith/arith.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"
#include "vm/stat/stat.h"

using namespace cubemath;

namespace {

// Opcode handlers that take their operands from the stack, compute on cubes and either push one
// result or store into cells. Operands come off last pushed first, so the order of the pops in a
// handler is its calling convention and must not be rearranged. Element loops read through
// cell_at, which copies the cell, and write through cell_store; the interpolation and noise
// handlers touch the stack alone. The family block at the end ties each handler to its opcode.
Cube cell_at(int64_t addr) { return *mem_at(addr); }

Cube pop_cube() {
    Cube c;
    pop(&c);
    return c;
}

void push_cube(const Cube& c) { push(&c); }

// ---- vectors ---------------------------------------------------------------

template <bool Scalar>
void op_vec_elementwise() {
    // Pushed as a, b, n, dst. The b operand stays a cube because the scalar form multiplies by it
    // directly, while the adding form needs its value as an address.
    const int64_t dst = pop_int();
    const int64_t n = range_count(pop_int());
    const Cube b = pop_cube();  // the second vector's address, or the scalar
    const int64_t a = pop_int();
    const int64_t b_addr = cube_to_int(&b);
    for (int64_t i = 0; i < n; ++i) {
        const Cube x = cell_at(a + i);
        // Ascending order matters when dst overlaps a: cells 1, 1, 1 times 2 with dst = a + 1
        // store 2, 4, 8, each step reading the previous result.
        cell_store(dst + i, Scalar ? mul(x, b) : add(x, cell_at(b_addr + i)));
    }
}

// Starts from zero, so n <= 0 yields zero, which op_vec_norm has to handle before dividing.
Cube sum_of_squares(int64_t a, int64_t n) {
    Cube s = num(0);
    for (int64_t i = 0; i < n; ++i) {
        const Cube x = cell_at(a + i);
        s = add(s, mul(x, x));
    }
    return s;
}

void op_vec_dot() {
    const int64_t n = range_count(pop_int());
    const int64_t b = pop_int();
    const int64_t a = pop_int();
    Cube acc = num(0);
    for (int64_t i = 0; i < n; ++i) acc = add(acc, mul(cell_at(a + i), cell_at(b + i)));
    push_cube(acc);
}

void op_vec_cross() {
    const int64_t dst = pop_int();
    const int64_t b = pop_int();
    const int64_t a = pop_int();
    // Each component reads the cells as they are at that moment.
    const auto component = [&](int i, int j) {
        // For a = (1, 0, 0) and b = (0, 1, 0), component(0, 1) is 1 * 1 - 0 * 0 = 1, the third
        // element.
        return sub(mul(cell_at(a + i), cell_at(b + j)), mul(cell_at(a + j), cell_at(b + i)));
    };
    cell_store(dst, component(1, 2));
    cell_store(dst + 1, component(2, 0));
    cell_store(dst + 2, component(0, 1));
}

void op_vec_len() {
    const int64_t n = range_count(pop_int());
    const int64_t a = pop_int();
    push_cube(cube_isqrt(sum_of_squares(a, n)));
}

// Rescales the vector in place to a length near 1000 and pushes nothing: (3, 4) has length 5 and
// becomes (600, 800).
void op_vec_norm() {
    const int64_t n = range_count(pop_int());
    const int64_t a = pop_int();
    const Cube s = sum_of_squares(a, n);
    // A zero sum takes length 1, so the division below stays defined and zero elements remain
    // zero.
    const Cube len = trits_all_zero(&s) ? num(1) : cube_isqrt(s);
    if (trits_all_zero(&len) || n <= 0) return;
    const Cube thousand = num(1000);
    // The length was fixed before this loop, so overwriting the elements cannot change the
    // divisor.
    for (int64_t i = 0; i < n; ++i) cell_store(a + i, quot(mul(cell_at(a + i), thousand), len));
}

// ---- matrices --------------------------------------------------------------

bool fits_memory(int64_t rows, int64_t cols) { return rows * cols <= MEM_MAX; }

// Multiplies an m by k matrix at a by a k by p matrix at b. A refused size still consumes all six
// operands.
void op_mat_mul() {
    const int64_t k = pop_int();
    const int64_t p = pop_int();
    const int64_t m = pop_int();
    const int64_t dst = pop_int();
    const int64_t b = pop_int();
    const int64_t a = pop_int();
    // k is not tested here: with k <= 0 the inner loop never runs and the m by p result is filled
    // with zeros.
    if (m <= 0 || p <= 0) return;
    if (!fits_memory(m, p) || !fits_memory(m, k) || !fits_memory(k, p)) return;
    for (int64_t i = 0; i < m; ++i) {
        for (int64_t j = 0; j < p; ++j) {
            Cube acc = num(0);
            // For a 2 by 3 times a 3 by 2 matrix, element (1, 0) at t = 2 reads a + 5 and b + 4,
            // and the sum goes to dst + 2.
            for (int64_t t = 0; t < k; ++t) acc = add(acc, mul(cell_at(a + i * k + t), cell_at(b + t * p + j)));
            cell_store(dst + i * p + j, acc);
        }
    }
}

void op_mat_trans() {
    const int64_t cols = pop_int();
    const int64_t rows = pop_int();
    const int64_t dst = pop_int();
    const int64_t src = pop_int();
    if (rows <= 0 || cols <= 0 || !fits_memory(rows, cols)) return;
    // In a 2 by 3 source, row 0 column 1 is src + 1 and lands at dst + 2. The row stride of the
    // result is rows, not cols.
    for (int64_t o = 0; o < rows; ++o)
        for (int64_t q = 0; q < cols; ++q) cell_store(dst + q * rows + o, cell_at(src + o * cols + q));
}

void op_mat_det() {
    const int32_t n = pop_int();
    const int64_t a = pop_int();
    // Only 2 by 2 is computed; other sizes push 0, which a caller cannot tell from a singular
    // matrix.
    if (n != 2) {
        push_int(0);
        return;
    }
    push_cube(sub(mul(cell_at(a), cell_at(a + 3)), mul(cell_at(a + 1), cell_at(a + 2))));
}

// ---- interpolation and easing ----------------------------------------------

struct Powers {
    // All three share the scale of t: 500 gives t2 = 250 and t3 = 125.
    Cube t, t2, t3;
};

// t, t^2 and t^3 in thousandths, rescaled after each multiplication.
Powers powers_of(const Cube& t) {
    const Cube t2 = quot(mul(t, t), 1000);
    return {t, t2, quot(mul(t, t2), 1000)};
}

Cube scaled(int32_t k, const Cube& c) { return mul(num(k), c); }

void op_lerp2() {
    const Cube t = pop_cube();
    const Cube b = pop_cube();
    const Cube a = pop_cube();
    // The weights add up to 1000 and the sum is divided once, so rounding happens once: a = 10, b
    // = 30, t = 250 gives 15000 / 1000 = 15.
    push_cube(quot(add(mul(a, sub(num(1000), t)), mul(b, t)), 1000));
}

// Pushed as p0, p1, m0, m1, t, with each endpoint weight in thousandths. At t = 500 the weights
// are h00 = 500, h10 = 125, h01 = 500 and h11 = -125.
void op_hermite() {
    const Powers w = powers_of(pop_cube());
    const Cube m1 = pop_cube();
    const Cube m0 = pop_cube();
    const Cube p1 = pop_cube();
    const Cube p0 = pop_cube();
    const Cube h00 = add(sub(scaled(2, w.t3), scaled(3, w.t2)), num(1000));
    const Cube h10 = add(sub(w.t3, scaled(2, w.t2)), w.t);
    const Cube h01 = add(scaled(-2, w.t3), scaled(3, w.t2));
    const Cube h11 = sub(w.t3, w.t2);
    const Cube sum = add(add(mul(h00, p0), mul(h10, m0)), add(mul(h01, p1), mul(h11, m1)));
    push_cube(quot(sum, 1000));
}

// Linear in t, with no angle involved. Unlike op_lerp2 it rounds only the change from a.
void op_slerp() {
    const Cube t = pop_cube();
    const Cube b = pop_cube();
    const Cube a = pop_cube();
    push_cube(add(a, quot(mul(sub(b, a), t), 1000)));
}

void op_ease_in() {
    const Cube t = pop_cube();
    push_cube(quot(mul(t, t), 1000));
}

// Mirrors op_ease_in around the end of the interval: t = 500 gives 1000 - 250 = 750.
void op_ease_out() {
    const Cube u = sub(num(1000), pop_cube());
    push_cube(sub(num(1000), quot(mul(u, u), 1000)));
}

void op_ease_io() {
    const Cube t = pop_cube();
    // Dividing once by 1000000 avoids rounding the square first; t = 250 gives 62500 * 2500 /
    // 1000000, about 156.
    push_cube(quot(mul(mul(t, t), sub(num(3000), scaled(2, t))), 1000000));
}

// Runs from p1 at t = 0 to p2 at t = 1000; p0 and p3 only shape the curve.
void op_catmull() {
    const Powers w = powers_of(pop_cube());
    const Cube p3 = pop_cube();
    const Cube p2 = pop_cube();
    const Cube p1 = pop_cube();
    const Cube p0 = pop_cube();
    const Cube c3 = add(sub(scaled(3, p1), p0), sub(p3, scaled(3, p2)));
    const Cube c2 = sub(add(scaled(2, p0), scaled(4, p2)), add(scaled(5, p1), p3));
    const Cube c1 = sub(p2, p0);
    const Cube s = quot(add(add(mul(c3, w.t3), mul(c2, w.t2)), mul(c1, w.t)), 1000);
    // The coefficients are twice the curve's, hence the final halving, and 2 * p1 joins after the
    // division by 1000 because it carries no such scale. Points 0, 10, 20, 30 at t = 500 give (10
    // + 20) / 2 = 15.
    push_cube(quot(add(s, scaled(2, p1)), 2));
}

// ---- noise -----------------------------------------------------------------

// The hash (0..728) spread as (h * 2000) / 242 - 1000: -1000 up to 5016.
void push_noise(const Cube& u) { push_int(trit_hash_cube(&u) * 2000 / 242 - 1000); }

void op_noise2d() {
    const Cube y = pop_cube();
    const Cube x = pop_cube();
    Cube u;
    push_noise(*trit_xor(&u, &x, &y));
}

void op_noise3d() {
    const Cube z = pop_cube();
    const Cube y = pop_cube();
    const Cube x = pop_cube();
    Cube u;
    trit_xor(&u, &x, &y);
    // Here u is both input and output, so trit_xor must keep working in place.
    push_noise(*trit_xor(&u, &u, &z));
}

}  // namespace

VANTEL_FAMILY(vec) {
    family.add(OP_VEC_ADD, op_vec_elementwise<false>);
    // The scalar form: its second operand is a factor, where VEC_ADD expects an address.
    family.add(OP_VEC_MUL, op_vec_elementwise<true>);
    family.add(OP_VEC_DOT, op_vec_dot);
    family.add(OP_VEC_CROSS, op_vec_cross);
    family.add(OP_VEC_LEN, op_vec_len);
    family.add(OP_VEC_NORM, op_vec_norm);
    family.add(OP_MAT_MUL, op_mat_mul);
    family.add(OP_MAT_TRANS, op_mat_trans);
    family.add(OP_MAT_DET, op_mat_det);
    family.add(OP_LERP2, op_lerp2);
    family.add(OP_HERMITE, op_hermite);
    family.add(OP_SLERP, op_slerp);
    family.add(OP_EASE_IN, op_ease_in);
    family.add(OP_EASE_OUT, op_ease_out);
    family.add(OP_EASE_IO, op_ease_io);
    family.add(OP_CATMULL, op_catmull);
    family.add(OP_NOISE2D, op_noise2d);
    family.add(OP_NOISE3D, op_noise3d);
}
