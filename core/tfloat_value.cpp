// The double road of DIV and the comparisons, for the operands whose result
// the binary form cannot vouch for.
#include "core/tfloat_value.h"

namespace {

double double_reading(TFloatValue f) {
    Cube c;
    return tfloat_to_double(tfloat_value_write(&c, f));
}

}  // namespace

TFloatValue tfloat_value_div_by_doubles(TFloatValue a, TFloatValue b) {
    Cube r;
    tfloat_from_double(&r, double_reading(a) / double_reading(b));
    TFloatValue f;
    tfloat_value_read(&r, &f);  // tfloat_from_double writes plain trits
    return f;
}

int tfloat_value_compare_by_doubles(TFloatValue a, TFloatValue b) {
    const double x = double_reading(a), y = double_reading(b);
    return (x > y) - (x < y);
}
