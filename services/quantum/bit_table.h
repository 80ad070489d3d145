// Bit tables: rows of 64-bit words, bit c of row r being bit c % 64 of word
// c / 64 of that row. Transposing one (bit c of row r becomes bit r of row c)
// is how the stabilizer converts between its generator-major and qubit-major
// layouts, and is the whole of the conversion's cost.
#pragma once
#include <cstdint>

// Bit-table transpose: bit c of source row r (src_words words a row) becomes
// bit r of destination row c (dst_words words a row), for destination rows
// 0..dst_rows-1; destination bits with no source row are 0. qn_transpose_bits
// picks a vector form at run time; the portable form is its reference.
void qn_transpose_bits(const uint64_t* src, int32_t src_rows, int32_t src_words, uint64_t* dst, int32_t dst_rows,
                       int32_t dst_words);
void qn_transpose_bits_portable(const uint64_t* src, int32_t src_rows, int32_t src_words, uint64_t* dst,
                                int32_t dst_rows, int32_t dst_words);
// One form by number, for comparing them: 0 portable, 1 AVX2, 2 AVX-512
// with GFNI. False, nothing written, when this processor or build lacks it.
bool qn_transpose_bits_form(int32_t form, const uint64_t* src, int32_t src_rows, int32_t src_words, uint64_t* dst,
                            int32_t dst_rows, int32_t dst_words);
