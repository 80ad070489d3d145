// Cube arithmetic shared by the statistics and vector families: every value
// wraps at 24 trits and every division is the nearest-integer quotient of
// cube_divmod, so the two families round the same way.
#pragma once
#include <cstdint>

#include "core/cube.h"

namespace cubemath {

inline Cube num(int32_t v) {
    Cube c;
    int_to_cube(&c, v);
    return c;
}
inline Cube add(const Cube& a, const Cube& b) {
    Cube r;
    cube_add(&r, &a, &b);
    return r;
}
inline Cube sub(const Cube& a, const Cube& b) {
    Cube r;
    cube_sub(&r, &a, &b);
    return r;
}
inline Cube mul(const Cube& a, const Cube& b) {
    Cube r;
    cube_mul(&r, &a, &b);
    return r;
}
// q(x / y): the quotient rounded to the nearest integer (an exact half keeps
// the truncated value); a divisor worth 0 gives 0.
inline Cube quot(const Cube& x, const Cube& y) {
    Cube q, r;
    cube_divmod(&x, &y, &q, &r);
    return q;
}
inline Cube quot(const Cube& x, int32_t y) { return quot(x, num(y)); }

}  // namespace cubemath

// Integer square root by the rounding Newton step x <- q((x + q(v / x)) / 2)
// from x = 1, at most 30 updates: rounding can leave the iteration swinging
// between two neighbours, and the bound ends that with whatever x then holds.
Cube cube_isqrt(const Cube& v);
