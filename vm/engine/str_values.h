// The string opcodes' rules on the 32-bit readings of their operands, each
// written once: the handlers apply them to the values they pop, the run
// loop to values it holds in binary. Every rule that makes a string makes it
// by str_new, with the handle, counters and collections that gives.
#pragma once
#include <cstdint>

namespace str_value {

// The most bytes the string made by each rule may hold (a str_new of that
// many bytes is what the run loop checks the pool has room for).
inline constexpr int32_t JOIN_MAX_BYTES = 65535;
inline constexpr int32_t CAT_MAX_BYTES = 131071;
inline constexpr int32_t TEXT_MAX_BYTES = 11;  // "-2147483648"

// STR_NEW of a length below 1, neither operand a live string: a new empty
// string, no cell read (or -1 when the pool refuses it).
int32_t made_empty();
// STR_LEN: the characters of a live string, else 0.
int32_t length(int32_t s);
// STR_GETC: the code point of character i of s, or -1.
int32_t char_at(int32_t s, int32_t i);
// STR_CMP: -1, 0 or 1 as the text of a orders before, with or after b's.
int32_t compare(int32_t a, int32_t b);
// STR_FIND: the character index of needle's first place in hay, or -1.
int32_t find(int32_t hay, int32_t needle);
// STR_CONTAINS: 1 when hay holds needle, else -1.
int32_t contains(int32_t hay, int32_t needle);
// STR_SLICE: the handle of characters start..end - 1 of s (or -1). The new
// string holds no more bytes than s.
int32_t slice(int32_t s, int32_t start, int32_t end);
// TOINT of a live string s: its leading decimal integer, held at the limits
// of the 32-bit range, in *n. False when its text holds a '.', which TOINT
// reads as a TFloat instead.
bool integer(int32_t s, int32_t* n);
// STR_CAT: the handle of a followed by b (or -1).
int32_t cat(int32_t a, int32_t b);
// TOSTR of an integer-typed operand: a live string stays itself, any other
// value becomes the handle of its decimal text (0 when the pool refuses it).
int32_t text(int32_t v);
// ADD of two integer-typed operands, one of them a live string: the handle
// of their joined texts (a number in decimal), 0 when the pool refuses it.
int32_t join(int32_t a, int32_t b);

}  // namespace str_value

// The handlers of the rules above, for the run loop's table of the opcodes
// it runs itself.
namespace str_ops {
void op_str_new();
void op_str_len();
void op_str_getc();
void op_str_cat();
void op_str_cmp();
void op_str_find();
void op_str_contains();
void op_str_slice();
void op_tostr();
void op_toint();
}  // namespace str_ops
