// The VM word: 24 balanced trits and three tag bytes. The byte layout is the
// program-file word and the memory cell, so it must not change.
//
// This is the public interface of the cube arithmetic and the plain parts
// of it that every caller may inline (copies, tags, building a cube from a
// value). The processor-specific forms of the conversions and the
// arithmetic (SSE2, SSSE3, x86-64 carry chains, or eight trits to a 64-bit
// word elsewhere) are in core/cube_inline.h; only the paths that run them
// for every VM instruction include it, so a change to one form rebuilds
// those paths and cube.cpp, not the whole tree.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

struct Cube {
    int8_t t[24];  // trits t0..t23, t0 least significant
    int8_t layer;  // +1 text-layer program word; -1 read as a TFloat marker
    int8_t type;   // +1 integer, -1 cell reference, 0 string/empty, 2 TFloat
    int8_t kind;   // program words: 0 instruction, +1 data, -1 chain data, -2 separator
};
static_assert(sizeof(Cube) == 27, "a cube is 27 bytes");
static_assert(alignof(Cube) == 1, "cubes pack without padding");

// 3^i mod 2^32 for i = 0..23: cube_to_int is a wrapping dot product with it.
inline constexpr uint32_t CUBE_POW3[24] = {1u,         3u,          9u,          27u,         81u,         243u,
                                           729u,       2187u,       6561u,       19683u,      59049u,      177147u,
                                           531441u,    1594323u,    4782969u,    14348907u,   43046721u,   129140163u,
                                           387420489u, 1162261467u, 3486784401u, 1870418611u, 1316288537u, 3948865611u};

inline constexpr int64_t CUBE_MOD = 282429536481;  // 3^24

// The low balanced ternary digit of v (-1, 0 or 1), v becoming the rest: v
// before the call is 3 * rest + digit. The one carry rule of every
// conversion to trits (truncating division, a remainder of +-2 carried).
template <class Int>
constexpr int balanced_digit(Int& v) {
    static_assert(Int(-1) < Int(0), "a signed value: the digits of -v are those of v negated");
    const Int r = v % 3;
    v /= 3;
    if (r == 2) {
        ++v;
        return -1;
    }
    if (r == -2) {
        --v;
        return 1;
    }
    return static_cast<int>(r);
}
// One column of a balanced sum: s, the column's digits plus the carry into
// it, gives up one 3 at most, towards -1..1, and the carry out is what it gave
// up (-1, 0 or 1). Digits of plain cubes keep s within -3..3, so it ends in
// -1..1; a trit byte outside -1..1 keeps its excess in its column.
constexpr int column_carry(int& s) {
    if (s >= 2) {
        s -= 3;
        return 1;
    }
    if (s <= -2) {
        s += 3;
        return -1;
    }
    return 0;
}

// Adds s into digit p of a balanced accumulator of `end` digits, carrying
// upward until the carry is absorbed or passes the top.
inline void column_add(int8_t* acc, int p, int end, int s) {
    for (; s != 0 && p < end; ++p) {
        int v = acc[p] + s;
        s = column_carry(v);
        acc[p] = static_cast<int8_t>(v);
    }
}
inline constexpr int64_t CUBE_MAX = 141214768240;  // (3^24 - 1) / 2, the largest value

namespace cube_detail {
static_assert(std::endian::native == std::endian::little, "trit words are read little-endian");

// One 8-byte load per word, straight into registers.
inline void load_words(const Cube* c, uint64_t w[3]) {
    std::memcpy(&w[0], c->t, 8);
    std::memcpy(&w[1], c->t + 8, 8);
    std::memcpy(&w[2], c->t + 16, 8);
}

// Tag bytes layer, type, kind as one little-endian number.
inline constexpr uint32_t INT_TAGS = 0x010100;  // 0, 1, 1
inline uint32_t load_tags(const Cube* c) {
    return static_cast<uint8_t>(c->layer) | static_cast<uint32_t>(static_cast<uint8_t>(c->type)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c->kind)) << 16;
}

// Trits are read as three 8-byte pieces (0..7, 8..15, 16..23) and the tags
// as layer and type, then kind; every writer stores each of these pieces
// whole, alone or with its neighbour in one wider store that never straddles
// a piece. Every read of a cube (a trit word, a tag byte, a copy) then finds
// its piece inside a single earlier store, so a cube read just after it was
// written (the top of the stack, a loop counter's cell, the running sum of a
// chain of adds) is forwarded from the store buffer instead of waiting for
// memory; a 16-byte read across two 8-byte stores would wait. Word stores
// from general registers forward to word reads soonest: a vector store
// forwards several cycles later, and a processor that renames memory does so
// for general registers only. The compiler's own 27-byte copy uses two
// overlapping 16-byte moves, which defeats forwarding; the hot paths copy
// with cube_copy instead.
inline void store_words(Cube* out, const uint64_t w[3], uint32_t tags) {
    char* p = reinterpret_cast<char*>(out);
    const uint16_t layer_type = static_cast<uint16_t>(tags);
    const uint8_t kind = static_cast<uint8_t>(tags >> 16);
    std::memcpy(p, &w[0], 8);
    std::memcpy(p + 8, &w[1], 8);
    std::memcpy(p + 16, &w[2], 8);
    std::memcpy(p + 24, &layer_type, 2);
    std::memcpy(p + 26, &kind, 1);
}

// Eight balanced trits of (k mod 6561) - 3280, one per byte (cube.cpp). The
// entries past 6560 repeat the first 6561, so a column-sum chunk that still
// holds its carry-out (up to 16402, see store_column_sums in
// core/cube_inline.h) indexes the table
// directly instead of being reduced by a multiply and a subtraction first.
// Beside them, k / 6561: that carry-out, read instead of computed, which
// leaves the multiply ports to the vector work; one table, so one base
// address serves both.
inline constexpr int OCTET_ENTRIES = 16403;
struct OctetTable {
    uint64_t trits[OCTET_ENTRIES];
    uint8_t carry[OCTET_ENTRIES];
};
extern const OctetTable TRITS8;

// The column rules, for cubes holding trit bytes other than -1, 0 and 1
// (cube.cpp), and the product of values too wide for one 64-bit multiply.
Cube* add_by_columns(Cube* out, const Cube* a, const Cube* b);
Cube* sub_by_columns(Cube* out, const Cube* a, const Cube* b);
Cube* mul_by_columns(Cube* out, const Cube* a, const Cube* b);
Cube* mul_wide_values(Cube* out, int64_t x, int64_t y);
}  // namespace cube_detail

// Copies the 27 bytes of src to dst in the pieces above.
[[gnu::always_inline]] inline void cube_copy(Cube* dst, const Cube* src) {
    const char* s = reinterpret_cast<const char*>(src);
    char* d = reinterpret_cast<char*>(dst);
    uint64_t w[3];
    uint16_t layer_type;
    uint8_t kind;
    cube_detail::load_words(src, w);
    std::memcpy(&layer_type, s + 24, 2);
    std::memcpy(&kind, s + 26, 1);
    std::memcpy(d, &w[0], 8);
    std::memcpy(d + 8, &w[1], 8);
    std::memcpy(d + 16, &w[2], 8);
    std::memcpy(d + 24, &layer_type, 2);
    std::memcpy(d + 26, &kind, 1);
}

// Every place that reads a cube as a number uses this: trit bytes are taken as
// signed 8-bit numbers whatever they hold, the sum wraps modulo 2^32.
int32_t cube_to_int(const Cube* c);

// The exact value of a cube whose 24 trit bytes are all -1, 0 or 1. Any other
// byte gives false: such cubes only come from loaded program words and take the
// trit-by-trit rules.
bool cube_plain_value(const Cube* c, int64_t* value);

// Writes the 24 trits of v, which must lie in -CUBE_MAX..CUBE_MAX, with the
// integer tags 0, 1, 1.
[[gnu::always_inline]] inline Cube* cube_from_value(Cube* out, int64_t v) {
    using namespace cube_detail;
    // Both quotients from u, so neither waits for the other.
    const uint64_t u = static_cast<uint64_t>(v + CUBE_MAX);  // 0 .. 3^24 - 1
    const uint64_t q1 = u / 6561, q2 = u / 43046721;
    const uint64_t w[3] = {TRITS8.trits[u - q1 * 6561], TRITS8.trits[q1 - q2 * 6561], TRITS8.trits[q2]};
    store_words(out, w, INT_TAGS);
    return out;
}

// The trits of p modulo 3^24 with the integer tags, for |p| <= 2^62 (any
// product of two int32 values). u = p + PRODUCT_BIAS is never negative and
// has p's balanced digits modulo 3^24: the bias is (3^24 - 1) / 2, whose
// digits are all 1, plus a multiple of 3^24. u's base-3 chunks of 8 digits
// then index the trit table as they are, and the three quotients all come
// from u, so none waits for another.
[[gnu::always_inline]] inline Cube* cube_from_product(Cube* out, int64_t p) {
    using namespace cube_detail;
    constexpr uint64_t PRODUCT_BIAS = CUBE_MAX + ((1ull << 62) / CUBE_MOD + 1) * CUBE_MOD;
    static_assert(PRODUCT_BIAS >= (1ull << 62) && PRODUCT_BIAS <= ~0ull - (1ull << 62),
                  "u = p + PRODUCT_BIAS lies in 0 .. 2^64 - 1 for every |p| <= 2^62");
    const uint64_t u = static_cast<uint64_t>(p) + PRODUCT_BIAS;
    const uint64_t q1 = u / 6561, q2 = u / 43046721, q3 = u / static_cast<uint64_t>(CUBE_MOD);
    const uint64_t w[3] = {TRITS8.trits[u - q1 * 6561], TRITS8.trits[q1 - q2 * 6561], TRITS8.trits[q2 - q3 * 6561]};
    store_words(out, w, INT_TAGS);
    return out;
}

// a + b folded back into the balanced range (both operands in it). A sum
// that needs no fold, nearly every one, is told by one unsigned compare.
inline int64_t cube_wrap_sum(int64_t s) {
    if (static_cast<uint64_t>(s + CUBE_MAX) > static_cast<uint64_t>(2 * CUBE_MAX)) [[unlikely]]
        s += s > 0 ? -CUBE_MOD : CUBE_MOD;
    return s;
}

// Builders write to `out` and return it; operands may alias `out`.

// Tags 0, 1, 1.
[[gnu::always_inline]] inline Cube* int_to_cube(Cube* out, int32_t v) { return cube_from_value(out, v); }

Cube* cell_to_cube(Cube* out, int32_t address);  // tags 0, -1, 1

// The arithmetic below and cube_to_int and cube_plain_value above are out of
// line here; core/cube_inline.h has the same functions inline, as
// cube_inline::cube_add and so on, for the paths that run them per
// instruction.

// Modulo 3^24, tags 0, 1, 1.
Cube* cube_add(Cube* out, const Cube* a, const Cube* b);
// Tags copied from a. A byte of -128 stays -128, as the int8 negation gives.
Cube* cube_neg(Cube* out, const Cube* a);
// a + (-b) modulo 3^24, tags 0, 1, 1.
Cube* cube_sub(Cube* out, const Cube* a, const Cube* b);
// Modulo 3^24, tags 0, 1, 1.
Cube* cube_mul(Cube* out, const Cube* a, const Cube* b);
// Exact 48-trit product: value(low) + 3^24 * value(high); both take a's tags.
void wide_mul(Cube* low, Cube* high, const Cube* a, const Cube* b);
Cube* trit_xor(Cube* out, const Cube* a, const Cube* b);  // per-trit product
// Balanced division of the int32 values (|remainder| <= |divisor| / 2). A
// divisor worth 0 gives quotient 0 and the dividend's 27 bytes as remainder.
void cube_divmod(const Cube* a, const Cube* b, Cube* quotient, Cube* remainder);

// The rule of cube_divmod on the values, for a divisor other than 0: the
// remainder lies within half the divisor either side of 0 (an exact half
// keeps the sign truncation gives it), and the quotient wraps in 32 bits
// (-2^31 by -1 is -2^31). The run loop divides values it holds with it.
struct BalancedDivision {
    int32_t quotient, remainder;
};
// The balanced rounding of truncation's quotient q and remainder r of a
// division by y.
[[gnu::always_inline]] inline BalancedDivision balanced_round(int64_t q, int64_t r, int32_t y) {
    const int64_t m = y < 0 ? -static_cast<int64_t>(y) : y;
    const int64_t rs = (r > 0) - (r < 0);
    const int64_t past_half = 2 * r * rs > m ? rs : 0;  // -1, 0 or 1, in 64 bits: 2|r| may pass 2^31
    return {static_cast<int32_t>(static_cast<uint32_t>(q + (y < 0 ? -past_half : past_half))),
            static_cast<int32_t>(r - past_half * m)};
}
[[gnu::always_inline]] inline BalancedDivision balanced_divide(int32_t x, int32_t y) {
    int64_t q, r;
    if (y == -1) [[unlikely]] {  // the one quotient past 32 bits
        q = -static_cast<int64_t>(x);
        r = 0;
    } else {
        q = x / y;  // one 32-bit division for both
        r = x % y;
    }
    return balanced_round(q, r, y);
}
// The same by a divisor met again and again (a constant of the program),
// without a division: `magic` is divisor_magic of its magnitude. The high
// half of magic * n is n / m for every 32-bit n when m is at least 2
// (Lemire, Kaser and Kurz, "Faster remainder by direct computation").
[[gnu::always_inline]] inline uint64_t divisor_magic(uint32_t m) { return UINT64_MAX / m + 1; }
[[gnu::always_inline]] inline BalancedDivision balanced_divide_by(int32_t x, int32_t y, uint64_t magic) {
    const uint32_t m = y < 0 ? 0u - static_cast<uint32_t>(y) : static_cast<uint32_t>(y);
    if (m < 2) [[unlikely]]
        return balanced_divide(x, y);
    const uint32_t n = x < 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
    const uint64_t un = static_cast<uint64_t>((static_cast<unsigned __int128>(magic) * n) >> 64);
    const int64_t ur = static_cast<int64_t>(n) - static_cast<int64_t>(un * m);
    const int64_t uq = static_cast<int64_t>(un);
    // Truncation: the quotient takes the signs of both, the remainder the dividend's.
    return balanced_round((x < 0) != (y < 0) ? -uq : uq, x < 0 ? -ur : ur, y);
}
// n balanced digits of v at trits[offset..offset+n-1]; higher digits are lost.
void int_to_trits_at(int32_t v, int8_t* trits, int offset, int n);
// The value of trits[0..n-1] (trits[0] the least significant), each byte taken
// as the signed number it holds, whatever that is, wrapping in 32 bits.
inline int32_t trits_to_int(const int8_t* trits, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v * 3u + static_cast<uint32_t>(static_cast<int32_t>(trits[i]));
    return static_cast<int32_t>(v);
}
void digit729_encode(int32_t v, int8_t out[6]);        // v reduced into -364..364
Cube* phase_extract(Cube* out, const Cube* c, int p);  // 1 where c_i = p, -1 where c_i = -p
