// Every opcode of the instruction set has a handler of its own: a family file
// that loses a registration (a line removed in a merge, a number mistyped) is
// caught here by the opcode's name rather than by a program that happens to
// run it.
#include <gtest/gtest.h>

#include <string>

#include "vm/engine/interp.h"

namespace {

constexpr const char* kIdentifiers[OPCODE_COUNT] = {
#define OPCODE(num, id, en, kr, fam) #id,
#include "vm/isa/opcodes.def"
#undef OPCODE
};

TEST(VmRegistration, EveryOpcodeHasAHandlerOfItsOwn) {
    std::string missing;
    for (int32_t op = 0; op < OPCODE_COUNT; ++op) {
        if (opcode_is_built(op)) continue;
        const char* en = OPCODE_TABLE[op].en;
        missing += std::string(" ") + (*en ? en : OPCODE_TABLE[op].kr) + " (" + std::to_string(op) + ", " +
                   kIdentifiers[op] + ", " + family_tag(opcode_family(op)) + ")";
    }
    EXPECT_TRUE(missing.empty()) << "opcodes without a handler:" << missing;
}

}  // namespace
