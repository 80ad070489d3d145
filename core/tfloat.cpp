// Ternary floating point on cubes: 18 mantissa trits, 6 exponent trits.
#include "core/tfloat.h"

#include <cmath>
#include <cstring>

namespace {

// Converts doubles to and from balanced-ternary floats, and adds and multiplies them. Results are
// assembled as raw trits, lowest first, given an exponent and tags, and passed to
// tfloat_normalize, which moves the leading trit to position 17. Addition and multiplication write
// out only after their last read of a and b, so out may be either operand. Cutting off low trits
// already rounds to nearest, because balanced trits below a cut are worth less than half a unit.
constexpr int MT = TFLOAT_MANT_TRITS;

inline void set_float_tags(Cube* c) {
    c->layer = 0;
    c->type = 2;
    c->kind = 0;
}

// Writes E as six balanced trits; values outside -364..364 wrap modulo 729.
void write_exponent(Cube* c, int32_t e) { int_to_trits_at(e, c->t, MT, 6); }

bool mantissa_zero(const Cube* c) {
    for (int i = 0; i < MT; ++i)
        if (c->t[i] != 0) return false;
    return true;
}

// Scales a finite non-zero x by powers of three until its integer part has 18
// trits, then rounds (an exact half toward zero). False when the scaling
// stopped at E = 364 with a mantissa that still does not fit.
bool scale_double(double x, int32_t* mant, int32_t* exp) {
    constexpr double kHigh = 193710244.0;
    constexpr double kLow = 64570081.333333336;  // the double nearest 193710244 / 3
    int32_t e = 0;
    if (std::fabs(x) >= kHigh) {
        do {
            x /= 3.0;
            ++e;
        } while (std::fabs(x) >= kHigh && e != TFLOAT_EXP_MAX);
    } else if (std::fabs(x) < kLow) {
        // For x = 1.0 this runs 17 times, giving mantissa 3^17 = 129140163 and exponent -17.
        do {
            x *= 3.0;
            --e;
        } while (std::fabs(x) < kLow && e != -TFLOAT_EXP_MAX);
    }
    // A value just above kLow can round to 64570081, which fills only 17 trits; tfloat_normalize
    // later shifts it up.
    double r = std::trunc(x);
    const double d = x - r;
    if (d > 0.5) r += 1.0;
    else if (d < -0.5) r -= 1.0;  // an exact half rounds toward zero
    // Must come before the cast: converting a double outside the int32_t range is undefined.
    if (std::fabs(r) > TFLOAT_MANT_MAX) return false;
    *mant = static_cast<int32_t>(r);
    *exp = e;
    return true;
}

}  // namespace

int32_t tfloat_mantissa(const Cube* f) { return trits_to_int(f->t, MT); }
int32_t tfloat_exponent(const Cube* f) { return trits_to_int(f->t + MT, 6); }

Cube* tfloat_new(Cube* out, int32_t mantissa, int32_t exponent) {
    int_to_trits_at(mantissa, out->t, 0, MT);
    write_exponent(out, exponent);
    set_float_tags(out);
    return tfloat_normalize(out);
}

Cube* tfloat_normalize(Cube* f) {
    if (mantissa_zero(f)) {
        // Gives zero a single pattern. It would also turn the NaN pattern into zero, so NaN must
        // not pass through here.
        for (int i = MT; i < 24; ++i) f->t[i] = 0;
        return f;
    }
    int32_t e = tfloat_exponent(f);
    // Ends because some mantissa trit is non-zero. Each shift up triples M, and the lower exponent
    // keeps the value.
    while (f->t[MT - 1] == 0) {
        std::memmove(f->t + 1, f->t, MT - 1);
        f->t[0] = 0;
        --e;
    }
    write_exponent(f, e);
    return f;
}

Cube* tfloat_from_double(Cube* out, double x) {
    if (std::isnan(x)) {
        // Mantissa 0 with exponent 1: a pattern no normalised value has.
        tfloat_new(out, 0, 0);
        // Written after tfloat_new, whose normalisation clears the exponent of a zero mantissa.
        write_exponent(out, 1);
        return out;
    }
    if (std::isinf(x)) return tfloat_new(out, x > 0 ? TFLOAT_MANT_MAX : -TFLOAT_MANT_MAX, TFLOAT_EXP_MAX);
    if (x == 0.0) return tfloat_new(out, 0, 0);
    int32_t m = 0, e = 0;
    if (!scale_double(x, &m, &e))  // too large for the format: saturate like infinity
        return tfloat_new(out, x > 0 ? TFLOAT_MANT_MAX : -TFLOAT_MANT_MAX, TFLOAT_EXP_MAX);
    return tfloat_new(out, m, e);
}

double tfloat_to_double(const Cube* f) {
    double v = tfloat_mantissa(f);
    const int32_t e = tfloat_exponent(f);
    if (e > 0)
        for (int32_t i = 0; i < e; ++i) v *= 3.0;
    else
        for (int32_t i = 0; i < -e; ++i) v /= 3.0;
    return v;
}

bool tfloat_is_nan(const Cube* f) { return f->type == 2 && mantissa_zero(f) && tfloat_exponent(f) == 1; }

// Also true for finite doubles that tfloat_from_double saturated, since they get the same pattern.
bool tfloat_is_inf(const Cube* f) {
    const int32_t m = tfloat_mantissa(f);
    return f->type == 2 && (m == TFLOAT_MANT_MAX || m == -TFLOAT_MANT_MAX) && tfloat_exponent(f) == TFLOAT_EXP_MAX;
}

void mant_shift_down(int8_t m[18], int32_t k) {
    if (k < 1) return;
    if (k >= MT) {
        std::memset(m, 0, MT);
        return;
    }
    std::memmove(m, m + k, MT - k);
    std::memset(m + MT - k, 0, k);
}

Cube* tfloat_mul(Cube* out, const Cube* a, const Cube* b) {
    const int32_t e = tfloat_exponent(a) + tfloat_exponent(b);
    int8_t p[36] = {};
    for (int i = 0; i < MT; ++i) {
        if (a->t[i] == 0) continue;
        for (int j = 0; j < MT; ++j) column_add(p, i + j, 36, a->t[i] * b->t[j]);
    }
    int h = 0;
    for (int q = 35; q >= 1; --q)
        if (p[q] != 0) {
            h = q;
            break;
        }
    Cube r;
    int32_t er = e;
    // Keeps the 18 trits ending at h. For 1 * 1, both 3^17 with exponent -17, h is 34 and the
    // exponent becomes -34 + 17 = -17.
    if (h >= MT) {
        std::memcpy(r.t, p + (h - (MT - 1)), MT);
        er += h - (MT - 1);
    } else {
        std::memcpy(r.t, p, MT);
    }
    write_exponent(&r, er);
    set_float_tags(&r);
    *out = r;
    return tfloat_normalize(out);
}

Cube* tfloat_add(Cube* out, const Cube* a, const Cube* b) {
    // Zero has exponent 0, so aligning by exponent could discard a small non-zero operand, such as
    // one with exponent -47.
    if (mantissa_zero(a)) {
        *out = *b;
        return out;
    }
    if (mantissa_zero(b)) {
        *out = *a;
        return out;
    }
    const int32_t ea = tfloat_exponent(a), eb = tfloat_exponent(b);
    int8_t ma[MT], mb[MT];
    std::memcpy(ma, a->t, MT);
    std::memcpy(mb, b->t, MT);
    int32_t e = ea;
    if (ea > eb) {
        // Shifted 18 or more places, the smaller operand would have no trits left.
        if (ea - eb >= MT) {
            *out = *a;
            return out;
        }
        mant_shift_down(mb, ea - eb);
    } else if (eb > ea) {
        if (eb - ea >= MT) {
            *out = *b;
            return out;
        }
        mant_shift_down(ma, eb - ea);
        e = eb;
    }
    Cube r;
    int c = 0;
    // Two trits and a carry sum to -3..3; 1 + 1 = 2 becomes trit -1 with carry 1.
    for (int i = 0; i < MT; ++i) {
        int s = ma[i] + mb[i] + c;
        c = column_carry(s);
        r.t[i] = static_cast<int8_t>(s);
    }
    // The carry is a 19th trit. The shift frees position 17 for it, so it must come first.
    if (c != 0) {
        mant_shift_down(r.t, 1);
        r.t[MT - 1] = static_cast<int8_t>(c);
        ++e;
    }
    write_exponent(&r, e);
    set_float_tags(&r);
    *out = r;
    return tfloat_normalize(out);
}
