// The fast run loop (one dispatch, hot opcodes in place, data cubes fused with
// the instruction after them) against the untraced slow loop, which decodes
// every cube and runs every instruction through the handler table. Both must
// leave the same bytes everywhere: every stack slot (also the ones just above
// the depth), the cells, the return stack, pc, the step count and what was
// printed, whatever the operands hold.
#include <cstring>
#include <string>
#include <vector>

#include "core/strpool.h"
#include "tests/toolchain/program/program_fixture.h"
#include "toolchain/run_loop.h"

namespace {

// Starting stack entries, bottom first.
enum class Entry { Int5, IntNeg2, Float, CellRef, OddBytes, String, Wide, Separator };

Cube entry_cube(Entry e) {
    Cube c;
    int_to_cube(&c, 5);
    switch (e) {
        case Entry::Int5: break;
        case Entry::IntNeg2: int_to_cube(&c, -2); break;
        case Entry::Float: c.type = 2; break;
        case Entry::CellRef: c.type = -1; break;
        case Entry::OddBytes: c.t[0] = 4; c.t[3] = -7; break;  // a loaded word may hold any byte
        case Entry::String: int_to_cube(&c, str_new("ab", 2)); break;
        case Entry::Wide:  // past the 32-bit reading: all trits +1
            for (auto& t : c.t) t = 1;
            break;
        case Entry::Separator: c.kind = -2; break;
    }
    return c;
}

struct Case {
    const char* name;
    std::vector<Entry> stack;  // starting entries
    const char* program;
    bool full_stack = false;   // fill the stack to the top with Int5 before the entries
};

struct Snapshot {
    std::vector<Cube> slots;
    std::vector<Cube> cells;
    std::vector<int32_t> rstack;
    int32_t sp, pc, rsp, depth;
    uint64_t steps;
    std::string printed;
};

class FastRoad : public ProgramFixture {
protected:
    Snapshot run(const Case& c, bool fast) {
        core_test_reset();  // the same string handles and cells for both roads
        reset();
        stack_overflow_count = 0;
        std::memset(stack, 0x33, sizeof(Cube) * 64);  // slots above the depth hold garbage
        install(make_program(c.program));
        if (c.full_stack) {
            for (sp = 0; sp < STACK_MAX - static_cast<int32_t>(c.stack.size()); ++sp) int_to_cube(&stack[sp], 5);
        }
        for (Entry e : c.stack) stack[sp++] = entry_cube(e);
        if (!fast) precomp_ready = 0;
        testing::internal::CaptureStderr();
        execute();
        Snapshot s;
        s.printed = testing::internal::GetCapturedStderr();
        const int32_t from = sp > 32 ? sp - 32 : 0;
        const int32_t to = sp + 32 < STACK_MAX ? sp + 32 : STACK_MAX;
        s.slots.assign(stack + from, stack + to);
        s.cells.assign(mem_at(0), mem_at(0) + 64);
        s.rstack.assign(rstack, rstack + rsp);
        s.sp = sp;
        s.pc = pc;
        s.rsp = rsp;
        s.depth = callstack_depth;
        s.steps = total_ops_executed;
        return s;
    }
};

int differing_cubes(const std::vector<Cube>& a, const std::vector<Cube>& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += !same_bytes(a[i], b[i]);
    return n;
}

TEST_F(FastRoad, LeavesTheSameBytesAsTheHandlerTable) {
    using E = Entry;
    const Case cases[] = {
        // Fused data cube and arithmetic, against every kind of top.
        {"add int", {E::Int5}, "7 ADD"},
        {"add float", {E::Float}, "7 ADD"},
        {"add string", {E::String}, "7 ADD"},
        {"add odd bytes", {E::OddBytes}, "7 ADD"},
        {"add wide", {E::Wide}, "1 ADD"},
        {"add cell ref", {E::CellRef}, "7 ADD"},
        {"add empty", {}, "7 ADD"},
        {"add full stack", {E::Int5}, "7 ADD", true},
        {"sub int", {E::IntNeg2}, "1 SUB"},
        {"sub cell ref warns", {E::CellRef}, "1 SUB"},
        {"sub separator", {E::Separator}, "1 SUB"},
        {"sub float", {E::Float}, "1 SUB"},
        {"sub empty", {}, "2 SUB"},
        {"lt int", {E::Int5}, "7 LT"},
        {"gt float", {E::Float}, "2 GT"},
        {"eq string", {E::String}, "2147000000 EQ"},
        {"eq empty", {}, "0 EQ"},
        // A data cube that is no small plain integer is pushed, not folded.
        {"add string constant", {E::String}, "2147000000 ADD"},
        // Two-operand instructions on their own.
        {"add two strings", {E::String, E::String}, "ADD"},
        {"add int to string", {E::Int5, E::String}, "ADD"},
        {"mul overflow warns", {E::Wide, E::Wide}, "MUL"},
        {"mul odd bytes", {E::OddBytes, E::IntNeg2}, "MUL"},
        {"mul float", {E::Float, E::Int5}, "MUL"},
        {"sub wide", {E::Wide, E::IntNeg2}, "SUB"},
        {"compare floats", {E::Float, E::Int5}, "LTE"},
        {"compare strings", {E::String, E::String}, "NEQ"},
        {"compare one item", {E::Int5}, "GTE"},
        // The stack family at its edges.
        {"dup empty", {}, "DUP"},
        {"dup full", {E::Int5}, "DUP", true},
        {"swap one", {E::Float}, "SWAP"},
        {"over one", {E::String}, "OVER"},
        {"over full", {E::Int5, E::Float}, "OVER", true},
        {"rot two", {E::Int5, E::Float}, "ROT"},
        {"rot three", {E::Int5, E::Float, E::String}, "ROT"},
        {"nip one", {E::CellRef}, "NIP"},
        {"pop empty", {}, "POP POP"},
        {"inc odd bytes", {E::OddBytes}, "INC"},
        {"dec wide", {E::Wide}, "DEC INC INC"},
        {"inc empty", {}, "INC"},
        {"load empty", {}, "LOAD"},
        {"store one", {E::Int5}, "STORE"},
        {"load store pair", {E::Float}, "10 STORE 10 LOAD 11 LOAD"},
        {"store fused empty", {}, "10 STORE"},
        {"load fused full", {E::Int5}, "10 LOAD", true},
        {"push full", {E::Int5}, "9", true},
        // Jumps and calls, fused with their target and on their own.
        {"jmpif taken", {E::Int5}, "4 JMPIF 1 2"},
        {"jmpifn on float", {E::Float}, "4 JMPIFN 1 2"},
        {"jmpif empty", {}, "3 JMPIF 1"},
        {"jmpif full", {E::Int5}, "3 JMPIF 1", true},
        {"jmp fused", {}, "3 JMP 1 2"},
        {"jmp full", {E::Int5}, "3 JMP 1", true},
        {"jmp from stack", {E::Int5}, "JMP"},
        {"call and ret", {}, "4 CALL 7 HALT 8 RET"},
        {"call full", {E::Int5}, "4 CALL HALT HALT RET", true},
        // A compare with a constant, or a DUP, fused with the conditional
        // jump after it; near the top of the stack they run one by one.
        {"lt then jmpif", {E::Int5}, "7 LT 6 JMPIF 1 2 3"},
        {"gt then jmpifn", {E::Int5}, "7 GT 6 JMPIFN 1 2 3"},
        {"eq then jmpif not taken", {E::IntNeg2}, "7 EQ 6 JMPIF 1 2 3"},
        {"lt then jmpif on float", {E::Float}, "7 LT 6 JMPIF 1 2 3"},
        {"lt then jmpif near full", {E::Int5}, "POP 7 LT 7 JMPIF 1 2 3", true},
        {"dup jmpif", {E::Int5}, "DUP 5 JMPIF 1 2 3"},
        {"dup jmpifn on float", {E::Float}, "DUP 5 JMPIFN 1 2 3"},
        {"dup jmpif on odd bytes", {E::OddBytes}, "DUP 5 JMPIF 1 2 3"},
        {"dup jmpif empty", {}, "DUP 5 JMPIF 1 2 3"},
        {"dup jmpif near full", {E::Int5}, "POP DUP 6 JMPIF 1 2 3", true},
        {"dup lt jmpif", {E::Int5}, "DUP 7 LT 7 JMPIF 1 2 3"},
        {"dup gt jmpifn", {E::IntNeg2}, "DUP 7 GT 7 JMPIFN 1 2 3"},
        {"dup eq jmpif on string", {E::String}, "DUP 2 EQ 7 JMPIF 1 2 3"},
        {"dup gt jmpif on float", {E::Float}, "DUP 2 GT 7 JMPIF 1 2 3"},
        {"dup lt jmpif on wide", {E::Wide}, "DUP 7 LT 7 JMPIF 1 2 3"},
        {"dup lt jmpif empty", {}, "DUP 7 LT 7 JMPIF 1 2 3"},
        {"dup lt jmpif near full", {E::Int5}, "POP DUP 7 LT 8 JMPIF 1 2 3", true},
        {"dup lt at the end", {E::Int5}, "DUP 7 LT"},
        // OVER fused with the ADD after it.
        {"over add", {E::Int5, E::IntNeg2}, "OVER ADD"},
        {"over add wide", {E::Wide, E::Wide}, "OVER ADD"},
        {"over add odd bytes", {E::OddBytes, E::Int5}, "OVER ADD"},
        {"over add string", {E::String, E::Int5}, "OVER ADD"},
        {"over add float", {E::Int5, E::Float}, "OVER ADD"},
        {"over add one", {E::Int5}, "OVER ADD"},
        {"over add full", {E::Int5, E::Int5}, "OVER ADD", true},
        {"over add near full", {E::Int5, E::Int5}, "POP OVER ADD", true},
        // Recursion by CALL and RET through the fused forms.
        {"fib", {}, "6 4 CALL HALT DUP 2 LT 21 JMPIF DUP 1 SUB 4 CALL SWAP 2 SUB 4 CALL ADD RET RET"},
        // A loop through several of them.
        {"loop", {}, "0 3 DUP 2 LT 15 JMPIF SWAP OVER ADD SWAP DEC 2 JMP 9 POP"},
    };
    for (const Case& c : cases) {
        const Snapshot fast = run(c, true);
        const Snapshot slow = run(c, false);
        EXPECT_EQ(fast.printed, slow.printed) << c.name;
        EXPECT_EQ(differing_cubes(fast.slots, slow.slots), 0) << c.name;
        EXPECT_EQ(differing_cubes(fast.cells, slow.cells), 0) << c.name;
        EXPECT_EQ(fast.rstack, slow.rstack) << c.name;
        EXPECT_EQ(fast.sp, slow.sp) << c.name;
        EXPECT_EQ(fast.pc, slow.pc) << c.name;
        EXPECT_EQ(fast.rsp, slow.rsp) << c.name;
        EXPECT_EQ(fast.depth, slow.depth) << c.name;
        EXPECT_EQ(fast.steps, slow.steps) << c.name;
    }
}

// A full return stack: CALL reports and still jumps, on both roads.
TEST_F(FastRoad, CallOnAFullReturnStack) {
    const Case c{"call", {}, "3 CALL HALT 1"};
    auto with_full_rstack = [&](bool fast) {
        reset();
        install(make_program(c.program));
        rsp = RSTACK_MAX;
        if (!fast) precomp_ready = 0;
        testing::internal::CaptureStderr();
        execute();
        return std::make_pair(testing::internal::GetCapturedStderr(), std::vector<int32_t>{sp, pc, rsp});
    };
    const auto fast = with_full_rstack(true);
    const auto slow = with_full_rstack(false);
    EXPECT_EQ(fast, slow);
    EXPECT_NE(fast.first.find("리턴스택 넘침"), std::string::npos);
    rsp = 0;
}

}  // namespace
