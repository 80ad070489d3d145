// The UTF-8 bytes of a code point, as a new string.
#include <cstdint>
#include <string>

#include "core/strpool.h"
#include "vm/engine/interp.h"
#include "vm/engine/operands.h"
#include "vm/isa/opcode_names.h"

namespace {

// Picks the byte count from the size of the code point, then puts the high bits in the lead byte
// and six bits in each byte after it. A value above 0x10FFFF matches no branch, so an empty string
// is pushed, not -1.
void op_hangul_utf8() {
    const int32_t cp = pop_int();
    std::string out;
    if (cp <= 0x7F) {
        out += static_cast<char>(cp & 0xFF);
    } else if (cp <= 0x7FF) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0xFFFF) {
        // 0xD55C becomes the bytes ED 95 9C.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    push_int(str_new(out.data(), out.size()));
}

}  // namespace

VANTEL_FAMILY_PART(ctp, utf8) { family.add(OP_HANGUL_UTF8, op_hangul_utf8); }
