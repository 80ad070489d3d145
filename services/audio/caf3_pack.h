// Balanced-ternary packing of a CAF3 block's residuals: the inner loop of the
// encoder, split out so the table packer can be checked against the
// digit-by-digit one it replaced.
#pragma once
#include <cstdint>

// Trits a packer may write past the end of its w * c trits.
constexpr int CAF3_PACK_SLACK = 8;

// Writes the w balanced-ternary digits (least significant first) of each of
// the c residuals r[0..c-1] one after the other into stream: w * c trits,
// plus up to CAF3_PACK_SLACK scratch trits after them. Every |r[j]| must fit
// w trits, w at most 12. Six trits at a time through a table.
void caf3_pack_trits(const int32_t* r, int c, int w, int8_t* stream);

// The same one digit at a time, exactly w * c trits; the reference.
void caf3_pack_trits_by_digit(const int32_t* r, int c, int w, int8_t* stream);
