// The fast run loop (one dispatch per step, opcodes run on values held in
// binary, a data cube run with the instructions after it) against the
// untraced slow loop, which decodes every cube and runs every instruction
// through the handler table. Both must
// leave the same bytes everywhere: every stack slot (also the ones just above
// the depth), the cells, the return stack, pc, the step count and what was
// printed, whatever the operands hold.
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/rng.h"
#include "core/strpool.h"
#include "core/tfloat.h"
#include "tests/support/test_seed.h"
#include "tests/toolchain/program/program_fixture.h"
#include "toolchain/run_loop.h"
#include "vm/engine/machine_reset.h"
#include "vm/engine/map_key.h"
#include "vm/engine/opcode_touch.h"
#include "vm/isa/opcode_names.h"

namespace {

// Starting stack entries, bottom first.
enum class Entry {
    Int5,
    IntNeg2,
    Float,
    CellRef,
    OddBytes,
    String,
    Wide,
    Separator,
    // TFloats: -1/3, 0, a NaN, 10^100 (near the top of the exponents), an
    // integer marked as a float by its layer byte, a float with odd trit bytes.
    Third,
    FloatZero,
    NaN,
    Huge,
    LayerFloat,
    OddFloat,
    // A TFloat zero whose kind byte is -128: as a value word, the lowest
    // 64-bit integer.
    ZeroLowKind,
    // -1/3 with tag bytes of its own, which a sum that leaves it as it is
    // keeps.
    TaggedThird
};

Cube entry_cube(Entry e) {
    Cube c;
    int_to_cube(&c, 5);
    switch (e) {
        case Entry::Int5: break;
        case Entry::IntNeg2: int_to_cube(&c, -2); break;
        case Entry::Float: c.type = 2; break;  // mantissa 5, not normalised
        case Entry::Third: tfloat_from_double(&c, -1.0 / 3); break;
        case Entry::FloatZero: tfloat_new(&c, 0, 0); break;
        case Entry::NaN: tfloat_from_double(&c, std::nan("")); break;
        case Entry::Huge: tfloat_from_double(&c, 1e100); break;
        case Entry::LayerFloat: c.layer = -1; break;
        case Entry::OddFloat:
            c.t[0] = 4;
            c.type = 2;
            break;
        case Entry::ZeroLowKind:
            tfloat_new(&c, 0, 0);
            c.kind = -128;
            break;
        case Entry::TaggedThird:
            tfloat_from_double(&c, -1.0 / 3);
            c.layer = -1;
            c.kind = 7;
            break;
        case Entry::CellRef: c.type = -1; break;
        case Entry::OddBytes:
            c.t[0] = 4;
            c.t[3] = -7;
            break;  // a loaded word may hold any byte
        case Entry::String: int_to_cube(&c, str_new("ab", 2)); break;
        case Entry::Wide:  // past the 32-bit reading: all trits +1
            for (auto& t : c.t) t = 1;
            break;
        case Entry::Separator: c.kind = -2; break;
    }
    return c;
}

// Cells compared besides 0..99: around the far addresses the programs use,
// and the last cells of memory.
struct Window {
    int64_t first, count;
};
const Window kFarCells[] = {{4990, 40}, {69990, 40}, {999990, 40}, {1999990, 40}, {143999960, 40}};

struct Case {
    const char* name;
    std::vector<Entry> stack;  // starting entries
    const char* program;
    bool full_stack = false;        // fill the stack to the top with Int5 before the entries
    int32_t filler = 5;             // the integer the filling entries hold
    Window wide{0, 0};              // more cells to compare
    std::vector<int64_t> values{};  // integers pushed after the entries
    int32_t strings_before = 0;     // strings in the pool, held by nothing, before the entries
};

struct Snapshot {
    std::vector<Cube> slots;
    std::vector<Cube> cells;
    std::vector<int32_t> rstack;
    int32_t sp, pc, rsp, depth;
    uint64_t steps;
    std::string printed;
};

class FastLoop : public ProgramFixture {
protected:
    Snapshot run(const Case& c, bool fast) {
        machine_reset();  // the same string handles, cells and held values for both loops
        running = 1;
        stack_overflow_count = 0;
        if (c.strings_before > 0) {
            testing::internal::CaptureStderr();  // the pool's early warning
            for (int32_t k = 0; k < c.strings_before; ++k) str_new("s", 1);
            testing::internal::GetCapturedStderr();
        }
        std::memset(stack, 0x33, sizeof(Cube) * 64);  // slots above the depth hold garbage
        install(make_program(c.program));
        if (c.full_stack) {
            for (sp = 0; sp < STACK_MAX - static_cast<int32_t>(c.stack.size()); ++sp) int_to_cube(&stack[sp], c.filler);
        }
        for (Entry e : c.stack) stack[sp++] = entry_cube(e);
        for (int64_t x : c.values) cube_from_value(&stack[sp++], x);
        if (!fast) precomp_ready = 0;
        vantel_srand(7);  // RANDOM draws the same numbers on both
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        execute();
        Snapshot s;
        s.printed = testing::internal::GetCapturedStdout();
        s.printed += testing::internal::GetCapturedStderr();
        const int32_t from = sp > 32 ? sp - 32 : 0;
        const int32_t to = sp + 32 < STACK_MAX ? sp + 32 : STACK_MAX;
        s.slots.assign(stack + from, stack + to);
        s.cells.assign(mem_at(0), mem_at(0) + 100);
        for (const Window& w : kFarCells) s.cells.insert(s.cells.end(), mem_at(w.first), mem_at(w.first) + w.count);
        if (c.wide.count > 0) s.cells.insert(s.cells.end(), mem_at(c.wide.first), mem_at(c.wide.first) + c.wide.count);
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

// What differs between two runs, or "" when nothing does.
std::string difference(const Snapshot& fast, const Snapshot& slow) {
    if (fast.printed != slow.printed) return "printed: " + fast.printed + " / " + slow.printed;
    if (differing_cubes(fast.slots, slow.slots) != 0) return "stack slots";
    if (differing_cubes(fast.cells, slow.cells) != 0) return "cells";
    if (fast.rstack != slow.rstack) return "return stack";
    if (fast.sp != slow.sp) return "sp " + std::to_string(fast.sp) + " / " + std::to_string(slow.sp);
    if (fast.pc != slow.pc) return "pc " + std::to_string(fast.pc) + " / " + std::to_string(slow.pc);
    if (fast.rsp != slow.rsp || fast.depth != slow.depth) return "return depth";
    if (fast.steps != slow.steps) return "steps";
    return "";
}

TEST_F(FastLoop, LeavesTheSameBytesAsTheHandlerTable) {
    using E = Entry;
    const std::string sqrt = " op:" + std::to_string(OP_SQRT) + " ";
    const std::string float_before_cold = "ADD" + sqrt + "2 TOFLT MUL";
    const std::string inc_then_cold = "5 INC INC DEC" + sqrt + "DEC";
    const std::string float_under_cold = "SWAP 3 MUL SWAP" + sqrt + "ADD";
    const std::string float_slot_store =
        "3 MUL op:" + std::to_string(OP_STORE_SLOT1) + " op:" + std::to_string(OP_LOAD_SLOT1) + " DUP ADD";
    const std::string float_cell_cold =
        "3 MUL 10 STORE 10 LOAD 11 STORE 10 2 op:" + std::to_string(OP_MULTI_LOAD) + " ADD ADD";
    const std::string contains = " op:" + std::to_string(OP_STR_CONTAINS);
    const std::string text_contained = "DUP 7 ADD 98 -1 STR_CAT" + contains + " OVER 0 -1 STR_CAT" + contains;
    const std::string contains_kinds = "STR_FIND ROT ROT" + contains;
    const std::string float_total_cold =
        "10 STORE 1 2 3 10 LOAD ADD 10 STORE" + sqrt + "ADD 10 LOAD ADD 10 STORE 10 LOAD ADD 10 STORE";
    const std::string cold_between_stores = "10 STORE 10 LOAD ADD 10 STORE 11" + sqrt + "10 LOAD ADD 10 STORE 10 LOAD";
    // Deep stacks: values held far below the top, past the depth a run
    // started at, and above the top once popped, each written out when the
    // run leaves the loop.
    auto times = [](int n, const std::string& words) {
        std::string all;
        for (int k = 0; k < n; ++k) all += words + " ";
        return all;
    };
    const std::vector<int64_t> hundred = [] {
        std::vector<int64_t> v;
        for (int64_t k = 1; k <= 100; ++k) v.push_back(k);
        return v;
    }();
    const std::vector<int64_t> forty(hundred.begin(), hundred.begin() + 40);
    const std::string deep_written_below =
        times(60, "POP") + "7 MUL " + times(20, "DUP 1 ADD") + "60 PICK ADD" + sqrt + times(20, "POP");
    // The odd bytes at the bottom copied to the top and added: the
    // handler's byte rule runs, after every value is written out.
    const std::string bottom_added = "DEPTH 1 SUB PICK DUP ADD ";
    const std::string shrinks_then_grows =
        times(35, "POP") + "3 ADD " + times(100, "DUP 1 ADD") + bottom_added + times(60, "POP");
    // Each STORE takes two entries: the stack falls fast, far below where
    // the run began, before the write and the handler's byte rule.
    const std::string falls_fast = times(30, "STORE") + "7 MUL " + bottom_added;
    const std::string cleared = "CLEAR 1 2 3 DUP TYPE POP";
    const std::string grows_into_full = times(40, "POP") + sqrt + times(45, "DUP 1 ADD");
    const std::string leaves_and_comes_back =
        "0 DUP 3 MUL SWAP DUP" + sqrt + "POP " + bottom_added + "POP 1 ADD DUP 70 LT 1 JMPIF";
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
        {"mul constant", {E::IntNeg2}, "7 MUL -3 MUL"},
        {"mul constant warns and wraps", {}, "-2000000 1000000 MUL 3 MUL"},
        {"mul constant on wide", {E::Wide}, "3 MUL"},
        {"mul constant on float", {E::Float}, "3 MUL"},
        {"mul constant on string", {E::String}, "2 MUL"},
        {"mul constant on odd bytes", {E::OddBytes}, "2 MUL"},
        {"mul constant on empty", {}, "2 MUL"},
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
        // INC and DEC of a top held as an integer, as a TFloat, and in bytes
        // just read (listed or not), each left through a cold opcode.
        {"inc held integer then cold", {}, inc_then_cold.c_str()},
        {"dec held integer below others", {E::OddBytes}, "-7 DEC 3 SWAP DEC DEC NOP"},
        {"inc held float", {E::Int5}, "TOFLT INC 2 MUL DEC"},
        {"inc bytes then held", {E::Int5, E::Wide}, "INC SWAP DEC SWAP INC ADD"},
        {"dec bytes over a written slot", {E::IntNeg2}, "3 POP DEC DUP DEC ROT"},
        // A PICK's constant past the depth, negative, at the ends of 32 bits,
        // or on an empty stack, before each rule: the PICK alone.
        {"pick add past the depth", {E::Int5, E::Int5}, "2 PICK ADD"},
        {"pick sub below zero", {E::Int5, E::Int5}, "-1 PICK SUB"},
        {"pick mul at the lowest word", {E::Int5}, "-2147483648 PICK MUL"},
        {"pick lt at the highest word", {E::Int5}, "2147483647 PICK LT"},
        {"pick add on an empty stack", {}, "0 PICK ADD"},
        {"pick alone below zero", {E::Int5}, "-1 PICK"},
        {"pick alone at the depth", {E::Int5}, "1 PICK 0 PICK"},
        {"pick alone at the lowest word", {}, "-2147483648 PICK"},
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
        // Targets that are no small integer, and one below the program.
        {"jmp past every handle", {E::Int5}, "2147000000 JMP 1"},
        {"jmpif past every handle", {E::Int5}, "2147000000 JMPIF 1"},
        {"jmpifn past every handle", {E::IntNeg2}, "2147000000 JMPIFN 1"},
        {"call past every handle", {E::Int5}, "2147000000 CALL 1"},
        {"dup jmpif past every handle", {E::Int5}, "DUP 2147000000 JMPIF 1"},
        {"dup lt jmpif past every handle", {E::Int5}, "DUP 7 LT 2147000000 JMPIF 1"},
        {"lt jmpifn past every handle", {E::Int5}, "7 LT 2147000000 JMPIFN 1"},
        {"jmpif to a negative target", {E::Int5}, "-5 JMPIF 1"},
        {"dup jmpif to a negative target", {E::Int5}, "DUP -5 JMPIF 1"},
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
        {"dup eq jmpifn not taken", {E::IntNeg2}, "DUP -2 EQ 7 JMPIFN 1 2 3"},
        {"dup gt jmpif entered at the constant", {E::Int5, E::Int5}, "3 JMP DUP 7 GT 9 JMPIF 1 2 3"},
        {"dup lt jmpif past the end", {E::Int5}, "DUP 7 LT 40 JMPIF 1"},
        {"dup lt jmpif two below full", {E::Int5}, "POP POP DUP 7 LT 9 JMPIF 1 2 3", true},
        // OVER fused with the ADD after it.
        {"over add", {E::Int5, E::IntNeg2}, "OVER ADD"},
        {"over add wide", {E::Wide, E::Wide}, "OVER ADD"},
        {"over add odd bytes", {E::OddBytes, E::Int5}, "OVER ADD"},
        {"over add string", {E::String, E::Int5}, "OVER ADD"},
        {"over add float", {E::Int5, E::Float}, "OVER ADD"},
        {"over add one", {E::Int5}, "OVER ADD"},
        {"over add full", {E::Int5, E::Int5}, "OVER ADD", true},
        {"over add near full", {E::Int5, E::Int5}, "POP OVER ADD", true},
        // Sequences whose steps hand each other values in binary (the
        // shapes of the summing, multiplying and counting loops), at the
        // wrap, on every kind of operand, next to either end of the stack,
        // and entered in the middle.
        {"swap over add swap", {E::Int5, E::IntNeg2}, "SWAP OVER ADD SWAP"},
        {"swap over add swap wraps", {E::Wide, E::Wide}, "SWAP OVER ADD SWAP"},
        {"swap over add swap odd bytes", {E::OddBytes, E::Int5}, "SWAP OVER ADD SWAP"},
        {"swap over add swap strings", {E::String, E::Int5}, "SWAP OVER ADD SWAP"},
        {"swap over add swap float", {E::Int5, E::Float}, "SWAP OVER ADD SWAP"},
        {"swap over add swap one", {E::Int5}, "SWAP OVER ADD SWAP"},
        {"swap over add swap full", {E::Int5, E::IntNeg2}, "SWAP OVER ADD SWAP", true},
        {"swap over add swap entered at over", {E::Int5, E::IntNeg2}, "3 JMP SWAP OVER ADD SWAP"},
        {"over over mul", {E::Int5, E::IntNeg2}, "OVER OVER MUL"},
        {"over over mul warns and wraps", {E::Wide, E::Wide}, "OVER OVER MUL"},
        {"over over mul odd bytes", {E::OddBytes, E::Int5}, "OVER OVER MUL"},
        {"over over mul cell ref", {E::CellRef, E::Int5}, "OVER OVER MUL"},
        {"over over mul float", {E::Int5, E::Float}, "OVER OVER MUL"},
        {"over over mul one", {E::Int5}, "OVER OVER MUL"},
        {"over over mul near full", {E::Int5, E::IntNeg2}, "POP OVER OVER MUL", true},
        {"over over mul two below full", {E::Int5, E::IntNeg2}, "POP POP OVER OVER MUL", true},
        {"load add store", {E::Int5}, "10 LOAD ADD 11 STORE 11 LOAD"},
        {"load add store twice", {E::Int5, E::IntNeg2}, "10 LOAD ADD 10 STORE 10 LOAD ADD 10 STORE 10 LOAD"},
        {"load add store wraps", {E::Wide, E::Wide}, "10 STORE 10 LOAD ADD 10 STORE 10 LOAD"},
        {"load add store string", {E::Int5, E::String}, "10 STORE 10 LOAD ADD 10 STORE"},
        {"load add store float", {E::Float, E::Int5}, "10 STORE 10 LOAD ADD 10 STORE"},
        {"load add store empty", {}, "10 LOAD ADD 10 STORE"},
        {"load add store full", {E::Int5}, "10 LOAD ADD 10 STORE", true},
        {"load add store bad address", {E::Int5}, "-5 LOAD ADD -7 STORE"},
        {"load add store entered at add", {E::Int5, E::Int5}, "4 JMP 10 LOAD ADD 10 STORE"},
        {"load add store odd bytes cell", {E::Int5, E::OddBytes}, "10 STORE 10 LOAD ADD 10 STORE 10 LOAD"},
        {"load add store cell ref", {E::CellRef, E::Int5}, "10 STORE 10 LOAD ADD 10 STORE 10 LOAD"},
        {"load add store bad store address", {E::Int5, E::IntNeg2}, "10 STORE 10 LOAD ADD -7 STORE 10 LOAD"},
        {"dup load add store", {E::Int5}, "DUP 10 LOAD ADD 10 STORE 10 LOAD"},
        {"dup load add store odd bytes", {E::OddBytes}, "DUP 10 LOAD ADD 10 STORE 10 LOAD"},
        {"dup load add store string", {E::String}, "DUP 10 LOAD ADD 10 STORE"},
        {"dup load add store empty", {}, "DUP 10 LOAD ADD 10 STORE"},
        {"dup load add store near full", {E::Int5}, "POP DUP 10 LOAD ADD 10 STORE", true},
        {"dup load add store two below full", {E::Int5}, "POP POP DUP 10 LOAD ADD 10 STORE", true},
        {"dec dup jmpif loop", {}, "3 DEC DUP 1 JMPIF 9"},
        {"inc dup jmpifn", {E::IntNeg2}, "INC DUP 0 JMPIFN 7"},
        {"inc dup jmpif wraps", {E::Wide}, "INC DUP 5 JMPIF 1 2"},
        {"dec dup jmpif odd bytes", {E::OddBytes}, "DEC DUP 5 JMPIF 1 2"},
        {"dec dup jmpif float", {E::Float}, "DEC DUP 5 JMPIF 1 2"},
        {"dec dup jmpif string", {E::String}, "DEC DUP 5 JMPIF 1 2"},
        {"dec dup jmpif empty", {}, "DEC DUP 5 JMPIF 1 2"},
        {"dec dup jmpif near full", {E::Int5}, "POP DEC DUP 6 JMPIF 1 2", true},
        {"dec dup jmpif full", {E::Int5}, "DEC DUP 5 JMPIF 1 2", true},
        {"dec dup jmpif entered at dup", {E::Int5}, "3 JMP DEC DUP 8 JMPIF 1 2"},
        {"dec dup jmpifn", {E::Int5}, "DEC DUP 5 JMPIFN 1 2"},
        {"dec dup jmpifn at zero", {}, "1 DEC DUP 6 JMPIFN 1 2"},
        {"dec dup jmpif below zero", {E::IntNeg2}, "DEC DUP 5 JMPIF 1 2"},
        {"dec dup jmpif layer float", {E::LayerFloat}, "DEC DUP 5 JMPIF 1 2"},
        {"dec dup jmpif past every handle", {E::Int5}, "DEC DUP 2147000000 JMPIF 1 2"},
        {"dec dup jmpifn past every handle", {E::Int5}, "DEC DUP 2147000000 JMPIFN 1 2"},
        {"dup sub call", {E::Int5}, "DUP 1 SUB 6 CALL HALT RET"},
        {"dup sub call wraps", {E::Wide}, "DUP -1 SUB 6 CALL HALT RET"},
        {"dup sub call cell ref", {E::CellRef}, "DUP 1 SUB 6 CALL HALT RET"},
        {"dup sub call float", {E::Float}, "DUP 1 SUB 6 CALL HALT RET"},
        {"dup sub call empty", {}, "DUP 1 SUB 6 CALL HALT RET"},
        {"dup sub call near full", {E::Int5}, "POP DUP 1 SUB 7 CALL HALT RET", true},
        {"swap sub call", {E::Int5, E::IntNeg2}, "SWAP 2 SUB 6 CALL HALT RET"},
        {"swap sub call separator", {E::Separator, E::Int5}, "SWAP 2 SUB 6 CALL HALT RET"},
        {"swap sub call one", {E::Int5}, "SWAP 2 SUB 6 CALL HALT RET"},
        {"swap sub call full", {E::Int5, E::Int5}, "SWAP 2 SUB 6 CALL HALT RET", true},
        {"add call", {E::Int5}, "2 ADD 5 CALL HALT RET"},
        {"sub call wraps", {E::Wide}, "-1 SUB 5 CALL HALT RET"},
        {"add call string", {E::String}, "2 ADD 5 CALL HALT RET"},
        {"add call empty", {}, "2 ADD 5 CALL HALT RET"},
        {"add call full", {E::Int5}, "2 ADD 5 CALL HALT RET", true},
        {"add ret", {E::Int5, E::IntNeg2}, "3 CALL HALT ADD RET"},
        {"add ret strings", {E::String, E::String}, "3 CALL HALT ADD RET"},
        {"add ret one", {E::Int5}, "3 CALL HALT ADD RET"},
        {"add ret entered at ret", {E::Int5, E::Int5}, "3 CALL HALT 6 JMP ADD RET"},
        // A constant added to the top, then the cell there loaded or stored.
        {"add load", {E::Int5}, "5 ADD LOAD"},
        {"add store", {E::IntNeg2, E::Int5}, "5 ADD STORE 10 LOAD"},
        {"add load far", {E::Int5}, "1000000 ADD LOAD"},
        {"add store far", {E::IntNeg2, E::Int5}, "999990 ADD STORE 999995 LOAD"},
        {"add load float", {E::Float}, "5 ADD LOAD"},
        {"add store string", {E::Int5, E::String}, "5 ADD STORE"},
        {"add store value string", {E::String, E::Int5}, "5 ADD STORE 10 LOAD"},
        {"add load odd bytes", {E::OddBytes}, "5 ADD LOAD"},
        {"add load wide", {E::Wide}, "5 ADD LOAD"},
        {"add load below memory", {E::IntNeg2}, "-7 ADD LOAD"},
        {"add store past memory", {E::Int5, E::Int5}, "143999999 ADD STORE"},
        {"add store last cell", {E::Int5, E::IntNeg2}, "143999961 ADD STORE 143999959 LOAD"},
        {"add load empty", {}, "5 ADD LOAD"},
        {"add store one", {E::Int5}, "5 ADD STORE"},
        {"add load full", {E::Int5}, "5 ADD LOAD", true},
        {"add store full", {E::Int5, E::Int5}, "5 ADD STORE", true},
        {"add load entered at load", {E::Int5, E::Int5}, "4 JMP 5 ADD LOAD"},
        {"add store entered at add", {E::Int5, E::Int5, E::Int5}, "3 JMP 5 ADD STORE"},
        // Addresses past the 32-bit reading whose reading lies in memory.
        {"add load past the 32-bit reading", {}, "77 10 STORE 2000000000 2000000000 ADD 294967301 ADD 5 ADD LOAD"},
        {"add store past the 32-bit reading below zero",
         {},
         "-2000000000 -2000000000 ADD -294967286 ADD 99 SWAP 5 ADD STORE 15 LOAD"},
        {"add load at the end", {E::Int5}, "5 ADD"},
        // A cell at a constant address as the second operand.
        {"load sub", {E::Int5, E::IntNeg2}, "10 STORE 10 LOAD SUB"},
        {"load mul", {E::Int5, E::IntNeg2}, "10 STORE 10 LOAD MUL"},
        {"load mul wraps", {E::Wide, E::Wide}, "10 STORE 10 LOAD MUL"},
        {"load gt", {E::Int5, E::IntNeg2}, "10 STORE 10 LOAD GT"},
        {"load lt on float", {E::Int5, E::Float}, "10 STORE 10 LOAD LT"},
        {"load eq strings", {E::String, E::String}, "10 STORE 10 LOAD EQ"},
        {"load sub odd bytes", {E::OddBytes, E::Int5}, "10 STORE 10 LOAD SUB"},
        {"load sub into odd bytes", {E::Int5, E::OddBytes}, "10 STORE 10 LOAD SUB"},
        {"load add empty cell", {E::Int5}, "10 LOAD ADD"},
        {"load mul one", {}, "3 10 STORE 10 LOAD MUL"},
        {"load gt full", {E::Int5}, "10 LOAD GT", true},
        {"load add far", {E::Int5, E::Int5}, "1000000 STORE 1000000 LOAD ADD 1000001 LOAD ADD"},
        {"load add out of memory", {E::Int5}, "-9 LOAD ADD"},
        {"load sub entered at sub", {E::Int5, E::Int5}, "4 JMP 10 LOAD SUB"},
        // DIV and MOD on every kind of operand, by zero (DIV reports it with
        // pc and the step count), with a constant or a cell as the divisor,
        // next to either end of the stack, and entered in the middle.
        {"div int", {E::Int5, E::IntNeg2}, "DIV"},
        {"mod int", {E::Int5, E::IntNeg2}, "MOD"},
        {"div float", {E::Float, E::Int5}, "DIV"},
        {"mod float divisor", {E::Int5, E::Float}, "MOD"},
        {"div cell ref warns", {E::CellRef, E::Int5}, "DIV"},
        {"div by a cell ref warns", {E::Int5, E::CellRef}, "DIV"},
        {"mod cell ref", {E::CellRef, E::IntNeg2}, "MOD"},
        {"div string", {E::String, E::Int5}, "DIV"},
        {"div odd bytes", {E::OddBytes, E::Int5}, "DIV"},
        {"mod by odd bytes", {E::Int5, E::OddBytes}, "MOD"},
        {"div wide", {E::Wide, E::IntNeg2}, "DIV"},
        {"mod by wide", {E::Int5, E::Wide}, "MOD"},
        {"div separator", {E::Separator, E::Int5}, "DIV"},
        {"mod by separator", {E::Int5, E::Separator}, "MOD"},
        {"div one", {E::Int5}, "DIV"},
        {"mod one", {E::IntNeg2}, "MOD"},
        {"div empty", {}, "DIV"},
        {"mod empty", {}, "MOD"},
        {"div by zero reports", {E::Int5}, "0 DIV"},
        {"mod by zero", {E::Int5}, "0 MOD"},
        {"div by zero in a call", {E::Int5}, "3 CALL HALT 0 DIV RET"},
        {"div by a zero cell", {E::Int5}, "0 10 STORE 10 LOAD DIV"},
        {"mod by an empty cell", {E::Int5}, "10 LOAD MOD"},
        {"div constant", {E::IntNeg2}, "7 DIV"},
        {"div constant rounds past the half", {}, "-2000000001 10 DIV 17 DIV -99999 10 DIV"},
        {"mod constant of each sign", {}, "1000000007 65536 MOD -1000000007 -641 MOD 98 4 MOD -98 4 MOD"},
        {"div and mod by one constant", {}, "-1000000007 1 DIV 12345 -1 MOD 12345 -1 DIV"},
        {"mod negative constant", {E::Int5}, "-3 MOD"},
        {"mod constant on float", {E::Float}, "2 MOD"},
        {"div constant on string", {E::String}, "2 DIV"},
        {"div constant on wide", {E::Wide}, "-1 DIV"},
        {"mod constant on odd bytes", {E::OddBytes}, "2 MOD"},
        {"div constant on cell ref", {E::CellRef}, "2 DIV"},
        {"div constant empty", {}, "2 DIV"},
        {"mod constant full", {E::Int5}, "2 MOD", true},
        {"div constant near full", {E::Int5}, "POP 3 DIV", true},
        {"div full", {E::Int5, E::Int5}, "DIV", true},
        {"load mod", {E::Int5, E::IntNeg2}, "10 STORE 10 LOAD MOD"},
        {"load div on float", {E::Float, E::Int5}, "10 STORE 10 LOAD DIV"},
        {"load div of a float cell", {E::Int5, E::Float}, "10 STORE 10 LOAD DIV"},
        {"load mod full", {E::Int5}, "10 LOAD MOD", true},
        {"mod entered at mod", {E::Int5, E::IntNeg2}, "3 JMP 2 MOD"},
        {"load div entered at div", {E::Int5, E::Int5}, "4 JMP 10 LOAD DIV"},
        {"mod then test", {E::Int5}, "DUP 2 MOD 0 EQ 8 JMPIF 1 2"},
        {"collatz loop", {}, "7 DUP 1 EQ 22 JMPIF DUP 2 MOD 0 EQ 18 JMPIF 3 MUL INC 1 JMP 2 DIV 1 JMP POP"},
        {"euclid loop", {}, "DUP 0 EQ 10 JMPIF SWAP OVER MOD 0 JMP POP", false, 5, {0, 0}, {1071, -462}},
        {"euclid loop from the least",
         {},
         "DUP 0 EQ 10 JMPIF SWAP OVER MOD 0 JMP POP",
         false,
         5,
         {0, 0},
         {INT32_MIN, 1000}},
        // The paired rows entered at their second cube, and jumps past the end.
        {"dup test entered at the target", {E::Int5, E::Int5}, "3 JMP DUP 7 JMPIF 1 2"},
        {"lt test entered at lt", {E::Int5, E::Int5}, "4 JMP 7 LT 8 JMPIF 1 2"},
        {"over add entered at add", {E::Int5, E::Int5}, "3 JMP OVER ADD"},
        {"jump past the end", {}, "99 JMP 1"},
        {"jump to the end", {}, "3 JMP 1"},
        {"jump below zero", {}, "-4 JMP 1"},
        {"compare test past the end", {E::Int5}, "7 LT 40 JMPIF 1"},
        {"dup test past the end", {E::Int5}, "DUP 40 JMPIF 1"},
        {"call past the end", {}, "40 CALL"},
        // Loops of them, where a step takes the values the one before wrote.
        {"stack sum loop", {}, "0 3 SWAP OVER ADD SWAP DEC DUP 2 JMPIF POP"},
        {"stack sum loop wraps", {E::Wide, E::Int5}, "SWAP OVER ADD SWAP DEC DUP 0 JMPIF"},
        {"stack sum loop into a string", {E::String, E::Int5}, "SWAP OVER ADD SWAP SWAP OVER ADD SWAP"},
        {"cell sum loop", {}, "0 10 STORE 4 DUP 10 LOAD ADD 10 STORE DEC DUP 4 JMPIF POP 10 LOAD"},
        {"cell sum loop wraps", {E::Wide, E::Int5}, "SWAP 10 STORE DUP 10 LOAD ADD 10 STORE DEC DUP 3 JMPIF 10 LOAD"},
        {"nested mul loops",
         {},
         "0 10 STORE 3 3 OVER OVER MUL 10 LOAD ADD 10 STORE DEC DUP 5 JMPIF POP DEC DUP 4 JMPIF POP 10 LOAD"},
        {"nested mul loops wrap",
         {E::Wide},
         "10 STORE 3 3 OVER OVER MUL 10 LOAD ADD 10 STORE DEC DUP 4 JMPIF POP DEC DUP 3 JMPIF POP 10 LOAD"},
        // A cell's sum stored back into it while it is held and stored
        // already: against a string, past the range, as a float, and after
        // a map step or a cold opcode wrote the cells out.
        {"cell stored again under a string",
         {E::String, E::Int5, E::Int5},
         "10 LOAD ADD 10 STORE 10 LOAD ADD 10 STORE 10 LOAD ADD 10 STORE 10 LOAD"},
        {"cell stored again wraps", {E::Wide, E::Wide}, "10 LOAD ADD 10 STORE 10 LOAD ADD 10 STORE 10 LOAD"},
        {"cell stored again as a float",
         {E::Third, E::Int5, E::Int5},
         "10 STORE 10 LOAD ADD 10 STORE 10 LOAD ADD 10 STORE 10 LOAD ADD 10 STORE 10 LOAD"},
        {"cell stored again from odd bytes",
         {E::Int5, E::OddBytes, E::Int5},
         "10 STORE 10 LOAD ADD 10 STORE 10 LOAD ADD 10 STORE 10 LOAD"},
        {"cell stored again after a map step",
         {E::Int5, E::Int5},
         "10 STORE 10 LOAD ADD 10 STORE HASH_NEW 5 HASH_GET POP 3 10 LOAD ADD 10 STORE 10 LOAD"},
        {"cell stored again after a cold opcode", {E::Int5, E::Int5}, cold_between_stores.c_str()},
        {"cell stored again into another cell",
         {E::Int5, E::Int5, E::Int5},
         "10 STORE 10 LOAD ADD 10 STORE 10 LOAD ADD 11 STORE 10 LOAD 11 LOAD"},
        {"cell stored again past memory", {E::Int5, E::Int5}, "-9 LOAD ADD -9 STORE -9 LOAD ADD -9 STORE -9 LOAD"},
        // The same with a TFloat in the cell, stored a first time by the
        // sum: against integers (the last sum left above the top), a string,
        // odd bytes, floats with tags of their own, a NaN, zeros whose word
        // is the lowest integer, into another cell, after a cold opcode, past
        // memory and next to a full stack.
        {"float cell stored again",
         {E::Third},
         "10 STORE 1 2 3 10 LOAD ADD 10 STORE 10 LOAD ADD 10 STORE 10 LOAD ADD 10 STORE"},
        {"float cell stored again under a string",
         {E::String, E::Third},
         "10 STORE DUP 0 ADD SWAP 3 10 LOAD ADD 10 STORE 10 LOAD ADD 10 STORE 10 LOAD ADD 10 STORE 10 LOAD"},
        {"float cell stored again from odd bytes",
         {E::OddBytes, E::Third},
         "10 STORE 3 10 LOAD ADD 10 STORE 10 LOAD ADD 10 STORE 10 LOAD"},
        {"float cell stored again with tags",
         {E::TaggedThird, E::Huge, E::Third},
         "10 STORE 0 10 LOAD ADD 10 STORE 0 ADD 10 LOAD ADD 10 STORE 0 ADD 10 LOAD ADD 10 STORE"},
        {"float cell stored again as a NaN",
         {E::Third, E::NaN},
         "10 STORE 0 10 LOAD ADD 10 STORE 0 ADD 10 LOAD ADD 10 STORE 10 LOAD"},
        {"float cell stored again at the lowest word",
         {E::ZeroLowKind, E::ZeroLowKind, E::ZeroLowKind},
         "10 STORE 0 ADD 10 LOAD ADD 10 STORE 0 ADD 10 LOAD ADD 10 STORE 10 LOAD"},
        {"float cell stored again into another cell",
         {E::Third},
         "10 STORE 1 2 3 10 LOAD ADD 10 STORE 10 LOAD ADD 11 STORE 10 LOAD ADD 10 STORE 10 LOAD 11 LOAD"},
        {"float cell stored again after a cold opcode", {E::Third}, float_total_cold.c_str()},
        {"float cell stored again past memory",
         {E::Third},
         "-9 STORE 1 2 -9 LOAD ADD -9 STORE -9 LOAD ADD -9 STORE -9 LOAD"},
        {"float cell stored again next to a full stack",
         {E::Third, E::Third},
         "POP 10 STORE 1 10 LOAD ADD 10 STORE 2 10 LOAD ADD 10 STORE",
         true},
        // One cell reached both by its constant address and by a computed
        // one, held as an integer and as a TFloat, and cell 0.
        {"cell by both addresses",
         {E::Int5},
         "10 STORE 3 7 ADD LOAD 2 ADD 4 6 ADD STORE 10 LOAD 10 LOAD ADD 10 STORE 6 4 ADD LOAD"},
        {"float cell by both addresses",
         {E::Third},
         "10 STORE 4 6 ADD LOAD 1 ADD 3 7 ADD STORE 10 LOAD 10 LOAD ADD 10 STORE 5 5 ADD LOAD 10 LOAD"},
        {"cell zero", {E::Int5, E::IntNeg2}, "0 STORE 0 LOAD ADD 0 STORE 0 LOAD 0 0 ADD LOAD 1 LOAD"},
        {"held cell stored over by odd bytes",
         {E::OddBytes, E::Int5},
         "10 STORE 10 LOAD POP 10 STORE 10 LOAD 5 5 ADD LOAD"},
        {"held float cell stored over by odd bytes",
         {E::OddBytes, E::Third},
         "10 STORE 10 LOAD POP 10 STORE 10 LOAD 5 5 ADD LOAD"},
        // Recursion by CALL and RET through the fused forms.
        {"fib", {}, "6 4 CALL HALT DUP 2 LT 21 JMPIF DUP 1 SUB 4 CALL SWAP 2 SUB 4 CALL ADD RET RET"},
        // A loop through several of them.
        {"loop", {}, "0 3 DUP 2 LT 15 JMPIF SWAP OVER ADD SWAP DEC 2 JMP 9 POP"},
        // TFloats held in binary between steps: sums, products, quotients and
        // comparisons of floats and integers, and every other step taking a
        // float as it stands.
        {"float chain", {E::Third, E::Third}, "ADD 3 TOFLT MUL 7 TOFLT DIV 2 SUB 5 ADD 3 MUL 7 DIV"},
        {"float and int", {E::Int5, E::Third}, "ADD 2 SWAP SUB 3 SWAP MUL 4 SWAP DIV"},
        // TFloats met by the steps that take a constant, a cell or a deeper
        // entry as the second operand.
        {"float constants", {E::Third}, "2 ADD 3 SUB 5 MUL 7 DIV 4 MOD 2147000000 ADD"},
        {"float cell operands", {E::Third, E::Huge}, "10 STORE 3 TOFLT 10 LOAD SUB 10 LOAD MUL 10 LOAD DIV 10 LOAD LT"},
        {"float from an integer cell", {E::Third, E::IntNeg2}, "10 STORE 10 LOAD ADD 10 LOAD DIV 10 LOAD GT"},
        {"float pick operands", {E::Third, E::Int5}, "3 TOFLT 2 PICK ADD 2 PICK MUL 2 PICK DIV 2 PICK GTE"},
        {"float sum kept in a cell",
         {E::Third},
         "0 TOFLT 10 STORE DUP 10 LOAD ADD 10 STORE DUP 10 LOAD ADD 10 STORE 10 LOAD"},
        {"float and string cell", {E::Third, E::String}, "10 STORE 10 LOAD ADD 10 LOAD SUB"},
        {"float by a zero cell", {E::Third}, "0 10 STORE 10 LOAD DIV"},
        {"nan cell compare", {E::NaN, E::Third}, "10 STORE 10 LOAD EQ 10 LOAD NEQ"},
        {"float div by a float zero", {E::Third, E::FloatZero}, "DIV"},
        {"float div by zero", {E::Third}, "0 DIV"},
        {"float div by a held zero", {E::Third}, "0 TOFLT DIV"},
        {"float div by a wide integer", {E::Third, E::Wide}, "DIV"},
        {"float div by a large integer", {E::Third}, "2147000000 DIV"},
        {"integer div by a float", {E::Int5, E::Third}, "DIV"},
        {"float mod", {E::Third}, "3 TOFLT MUL 2 MOD"},
        {"float add string", {E::Third, E::String}, "ADD"},
        {"float held add string", {E::String}, "1 TOFLT 3 DIV ADD"},
        {"string add float held", {E::String}, "1 TOFLT 3 DIV SWAP ADD"},
        {"float sub string", {E::Third, E::String}, "SUB"},
        {"float lt string", {E::Third, E::String}, "LT"},
        {"float compares", {E::Third, E::Huge}, "OVER OVER LT ROT ROT OVER OVER EQ ROT ROT GTE"},
        {"float compares with a constant", {E::Third}, "DUP 0 LT SWAP DUP 1 GT SWAP 0 EQ"},
        // Floats held in binary on both sides of a rule, in every way the
        // two may be held (a TFloat and an integer either way round, two
        // TFloats), through constants, cells, deeper entries and the top
        // two: sums of both signs at every gap of exponents (past the 18
        // trits that leave one operand as it is) with carries, products of
        // normal and unnormal mantissas, quotients of integers.
        {"held float sums at every gap",
         {E::Third},
         "10 STORE 1 TOFLT 11 STORE 0 TOFLT 12 STORE 24 10 LOAD 11 LOAD ADD 12 LOAD ADD 12 STORE 11 LOAD 10 LOAD SUB "
         "12 LOAD SUB 12 STORE 11 LOAD DUP ADD 13 STORE 11 LOAD 3 MUL 11 STORE DEC DUP 11 JMPIF"},
        {"held float products",
         {E::Third, E::Float},
         "10 STORE 11 STORE 12 10 LOAD 11 LOAD MUL 10 STORE 10 LOAD DUP MUL 12 STORE 11 LOAD 10 LOAD MUL 13 STORE "
         "10 LOAD -3 MUL 10 STORE DEC DUP 5 JMPIF"},
        {"held float and integer kinds",
         {E::Third},
         "3 MUL 10 STORE 5 10 LOAD SUB 10 LOAD 7 ADD 4 SWAP DIV 1 PICK MUL 10 LOAD SWAP SUB 0 PICK DIV OVER OVER LT "
         "ROT ROT 3 DIV 2 PICK ADD 1 PICK GT"},
        {"held float quotients of integers",
         {E::Third},
         "3 MUL 1 ADD 4 SWAP DIV 10 STORE 10 LOAD -1 SWAP DIV 10 LOAD 3 DIV 0 10 LOAD DIV 10 LOAD 0 DIV"},
        {"held float beside a held string",
         {E::String},
         "10 STORE 1 TOFLT 3 DIV 10 LOAD ADD 10 LOAD 1 TOFLT SUB 10 LOAD 1 TOFLT LT"},
        {"swap held kinds",
         {E::Third, E::Int5},
         "3 MUL 4 SWAP DIV 5 SWAP SUB 2 TOFLT 3 TOFLT SWAP DIV 7 SWAP SWAP ADD 1 ADD SWAP 2 TOFLT SWAP SWAP"},
        {"held zeros of the lowest kind byte",
         {E::ZeroLowKind},
         "10 STORE 10 LOAD 10 LOAD ADD 10 LOAD SUB 10 LOAD MUL 2 TOFLT 10 LOAD ADD 10 LOAD EQ"},
        // A held TFloat with tag bytes of its own, left as it is by a sum
        // with a zero or with a value 18 or more trits below it, either way
        // round, and negated by a difference: its tags stay; a sum that
        // changes it drops them.
        {"held tagged float through sums",
         {E::TaggedThird},
         "10 STORE 1 TOFLT 1000000 DIV 1000000 DIV 11 STORE 10 LOAD 0 TOFLT ADD 0 TOFLT 10 LOAD ADD 10 LOAD 11 LOAD "
         "ADD 11 LOAD 10 LOAD ADD 0 TOFLT 10 LOAD SUB 11 LOAD 10 LOAD SUB 10 LOAD 0 TOFLT SUB 10 LOAD 0 ADD 0 10 LOAD "
         "SUB 10 LOAD 1 TOFLT ADD"},
        {"held tagged zero through sums",
         {E::Third, E::ZeroLowKind},
         "10 STORE 11 STORE 10 LOAD 11 LOAD ADD 11 LOAD 10 LOAD SUB 10 LOAD 10 LOAD SUB 10 LOAD 0 SUB 5 10 LOAD ADD"},
        {"nan compares", {E::NaN, E::Third}, "OVER OVER EQ ROT ROT NEQ"},
        {"nan sums", {E::NaN, E::Huge}, "OVER OVER ADD ROT ROT MUL"},
        {"huge products", {E::Huge, E::Huge}, "OVER OVER MUL ROT ROT DIV"},
        {"float zero sums", {E::FloatZero, E::Third}, "OVER OVER ADD ROT ROT SUB"},
        {"layer float sum", {E::LayerFloat, E::Int5}, "ADD 2 TOFLT MUL"},
        {"layer float compare", {E::LayerFloat, E::Int5}, "LT"},
        {"odd float sum", {E::OddFloat, E::Int5}, "ADD"},
        {"odd float div", {E::OddFloat, E::Third}, "DIV"},
        {"unnormalised float", {E::Float, E::Third}, "MUL 1 TOFLT DIV"},
        {"toflt int", {E::Int5}, "TOFLT"},
        {"toflt held int", {E::Int5}, "7 ADD TOFLT 3 TOFLT DIV"},
        {"toflt wide", {E::Wide}, "TOFLT"},
        {"toflt odd bytes", {E::OddBytes}, "TOFLT"},
        {"toflt layer float", {E::LayerFloat}, "TOFLT"},
        {"toflt cell ref", {E::CellRef}, "TOFLT"},
        {"toflt string", {E::String}, "TOFLT"},
        {"toflt float", {E::Third}, "TOFLT"},
        {"toflt held float", {E::Int5}, "TOFLT TOFLT 2 DIV TOFLT"},
        {"toflt empty", {}, "TOFLT"},
        {"toflt full", {E::Int5}, "TOFLT", true},
        {"float sum full", {E::Third, E::Third}, "ADD", true},
        {"float neg", {E::Third}, "3 MUL NEG 1 ADD NEG"},
        {"float trit not", {E::Third}, "3 MUL TRIT_NOT"},
        {"float inc dec", {E::Third}, "3 MUL INC 2 TOFLT MUL DEC"},
        {"float sign not", {E::Third}, "3 MUL DUP SIGN SWAP NOT"},
        {"float min max", {E::Third, E::Huge}, "3 MUL OVER OVER MIN ROT ROT MAX"},
        {"float as a condition", {E::Third}, "3 MUL 7 JMPIF 1 2"},
        {"float as a target", {}, "6 TOFLT 4 DIV JMP 1 2 3"},
        {"float as an index", {E::Int5, E::Int5}, "1 TOFLT PICK"},
        {"float as an address", {E::Int5}, "12 TOFLT 10 ADD DUP STORE"},
        {"float stack moves", {E::Third, E::Int5}, "3 MUL SWAP OVER ROT DUP2 NIP OVER ADD"},
        {"float store load", {E::Third}, "3 MUL 10 STORE 10 LOAD 3 TOFLT ADD 10 STORE 10 LOAD 11 LOAD"},
        {"float slot store", {E::Third}, float_slot_store.c_str()},
        {"float cell read by a cold opcode", {E::Third}, float_cell_cold.c_str()},
        {"float cell stored over", {E::Third}, "3 MUL 10 STORE 10 LOAD 7 10 STORE 10 LOAD ADD 10 STORE 10 LOAD"},
        {"float cell of other bytes", {E::LayerFloat, E::OddFloat}, "10 STORE 11 STORE 10 LOAD 11 LOAD ADD"},
        {"float through a call", {E::Third}, "3 CALL HALT 3 MUL 2 TOFLT ADD RET"},
        {"float before a cold opcode", {E::Third, E::Third}, float_before_cold.c_str()},
        {"float under a cold opcode", {E::Third, E::Int5}, float_under_cold.c_str()},
        {"float printed", {E::Third}, "3 MUL DUP TOSTR STR_PRINT"},
        // The string opcodes the loop runs on integer operands, against
        // every kind of operand: a text made, measured and read, a handle
        // past the 32-bit reading, stale handles, a float.
        // STR_NEW: an empty string to grow, lengths below 1 and of cells
        // (read by the handler), operands of every kind.
        {"empty string grown", {}, "0 0 STR_NEW 97 STR_CAT 98 STR_CAT DUP STR_LEN SWAP 1 STR_GETC ADD"},
        {"empty strings of lengths below 1", {E::Int5}, "-7 SWAP STR_NEW -2147483648 3 STR_NEW STR_CMP"},
        {"str_new of cells", {}, "72 10 STORE 105 11 STORE 2 10 STR_NEW DUP 0 0 STR_NEW STR_CAT SWAP STR_LEN"},
        {"str_new of a length held", {E::Int5}, "3 SUB 10 STR_NEW STR_LEN"},
        {"str_new of kinds", {E::Int5, E::String, E::Third, E::Int5, E::Wide, E::Int5}, "STR_NEW ROT ROT STR_NEW"},
        {"str_new of a string length", {E::String, E::Int5}, "STR_NEW"},
        {"str_new of a string address", {E::String}, "-1 SWAP STR_NEW"},
        {"str_new of a separator", {E::Separator, E::Int5}, "STR_NEW"},
        {"str_new empty", {E::Int5}, "STR_NEW"},
        {"str_new full stack", {E::Int5, E::Int5}, "STR_NEW", true},
        {"string made and read", {E::String}, "DUP 7 ADD DUP STR_LEN SWAP 1 STR_GETC ADD"},
        {"number text read", {E::Int5}, "37 MUL TOSTR DUP STR_LEN SWAP 0 STR_GETC 10 STORE 10 LOAD ADD"},
        {"tostr of kinds", {E::String, E::Wide, E::Third, E::OddBytes}, "TOSTR ROT TOSTR ROT TOSTR ROT TOSTR"},
        {"tostr of a string past the reading", {E::String}, "2147000000 65536 65536 MUL SUB DUP TOSTR SWAP STR_LEN"},
        {"tostr of the largest integer", {}, "-2147483648 TOSTR DUP STR_LEN"},
        {"tostr where the digits turn over",
         {},
         "0 TOSTR DUP STR_PRINT 1 TOSTR DUP STR_PRINT -1 TOSTR DUP STR_PRINT 9 TOSTR DUP STR_PRINT -9 TOSTR DUP "
         "STR_PRINT 10 TOSTR DUP STR_PRINT -10 TOSTR DUP STR_PRINT 99 TOSTR DUP STR_PRINT -99 TOSTR DUP STR_PRINT "
         "100 TOSTR DUP STR_PRINT -100 TOSTR DUP STR_PRINT 999999999 TOSTR DUP STR_PRINT 1000000000 TOSTR DUP "
         "STR_PRINT -1000000000 TOSTR DUP STR_PRINT 2147483647 TOSTR DUP STR_PRINT"},
        {"tostr at the 24-trit limits and past 32 bits",
         {},
         "531440 265721 MUL TOSTR DUP STR_PRINT -531440 265721 MUL TOSTR DUP STR_PRINT 65536 65536 MUL 5 ADD TOSTR "
         "DUP STR_PRINT 65536 32768 MUL TOSTR DUP STR_PRINT 0 65536 32768 MUL SUB 1 SUB TOSTR DUP STR_PRINT"},
        {"tostr across the pool's warning",
         {},
         "7 TOSTR 80 TOSTR -900 TOSTR 1 TOSTR STR_PRINT STR_PRINT STR_PRINT STR_PRINT",
         false,
         5,
         {0, 0},
         {},
         431998},
        {"tostr across the live limit's collection",
         {E::Int5},
         "TOSTR 10 STORE 7 TOSTR 80 TOSTR -900 TOSTR 1 TOSTR STR_PRINT STR_PRINT STR_PRINT STR_PRINT 10 LOAD STR_PRINT",
         false,
         5,
         {0, 0},
         {},
         479998},
        {"str_len of kinds", {E::String, E::Wide, E::Third, E::Separator}, "STR_LEN ROT STR_LEN ROT STR_LEN"},
        {"str_len of a stale handle", {}, "2147000100 STR_LEN"},
        {"str_getc out of range", {E::String}, "DUP -1 STR_GETC SWAP 2 STR_GETC"},
        {"str_getc of a float index", {E::String, E::Third}, "STR_GETC"},
        {"str_getc empty", {E::Int5}, "STR_GETC"},
        {"str_cat grows the newest", {E::String}, "67 STR_CAT 68 STR_CAT DUP 0 STR_CAT SWAP STR_LEN"},
        {"str_cat of a code point", {E::Int5}, "44032 STR_CAT DUP STR_LEN SWAP 1 STR_GETC"},
        {"str_cat of kinds", {E::Third, E::String, E::Wide, E::String}, "STR_CAT ROT ROT STR_CAT"},
        {"texts compared", {E::String}, "DUP 7 ADD OVER OVER STR_CMP ROT ROT SWAP STR_CMP"},
        {"str_cmp of kinds", {E::Third, E::String, E::Wide, E::Int5}, "STR_CMP ROT ROT STR_CMP"},
        {"text found", {E::String}, "DUP 98 -1 STR_CAT STR_FIND OVER 99 -1 STR_CAT STR_FIND"},
        {"text contained", {E::String}, text_contained.c_str()},
        {"str_find of kinds", {E::String, E::Third, E::Int5, E::String}, contains_kinds.c_str()},
        {"slices", {E::String}, "7 ADD DUP 1 2 STR_SLICE SWAP DUP -5 99 STR_SLICE SWAP 2 1 STR_SLICE"},
        {"slice of a multibyte text", {}, "44032 44033 STR_CAT 1 2 STR_SLICE DUP STR_LEN SWAP 0 STR_GETC"},
        {"slice of kinds", {E::String, E::Third, E::Int5, E::Wide, E::Int5, E::String}, "STR_SLICE ROT ROT STR_SLICE"},
        // TOINT: texts of numbers, clamped, signed, with a '.' (a TFloat, by
        // the handler), of no number; operands of every kind.
        {"texts read as numbers",
         {},
         "49 50 STR_CAT 51 STR_CAT TOINT 45 52 STR_CAT 53 STR_CAT TOINT 49 46 STR_CAT 53 STR_CAT TOINT "
         "97 98 STR_CAT TOINT 2147483647 TOSTR 57 STR_CAT TOINT -2147483648 TOSTR 57 STR_CAT TOINT ADD"},
        {"toint of a number held", {E::Int5}, "7 ADD TOINT 3 MUL DUP TOSTR TOINT SUB"},
        {"toint of a float text held", {}, "49 46 STR_CAT 53 STR_CAT TOINT 2 TOFLT MUL TOINT"},
        {"toint string", {E::String}, "TOINT"},
        {"toint float", {E::Third}, "TOINT"},
        {"toint odd bytes", {E::OddBytes}, "TOINT"},
        {"toint cell ref", {E::CellRef}, "TOINT"},
        {"toint wide", {E::Wide}, "TOINT"},
        {"toint separator", {E::Separator}, "TOINT"},
        {"toint layer float", {E::LayerFloat}, "TOINT"},
        {"toint empty", {}, "TOINT"},
        {"toint full stack", {E::String}, "TOINT", true},
        {"toint of a float text on a full stack", {E::Int5}, "POP 49 46 STR_CAT 53 STR_CAT TOINT", true},
        // A map read after texts are read as numbers, its value cell stored
        // over in between.
        {"map read after toint",
         {},
         "HASH_NEW 10 STORE 10 LOAD 5 6 HASH_SET POP 49 50 STR_CAT TOINT 10 LOAD 5 HASH_GET ADD "
         "10 LOAD 5 7 HASH_SET POP 51 52 STR_CAT TOINT 10 LOAD 5 HASH_GET ADD"},
        {"join of two strings", {E::String, E::String}, "ADD DUP STR_LEN"},
        {"join of a number and a string", {E::IntNeg2, E::String}, "ADD 3 ADD DUP STR_LEN"},
        {"join on a full stack", {E::String, E::Int5}, "ADD TOSTR 7 STR_CAT", true},
        // A compare with a cell, a deeper entry or the entry below, and the
        // jump on the answer: taken and not, on every kind of operand, a
        // cell out of range (reported once), next to either end of the
        // stack, and entered in the middle.
        {"load test taken", {E::Int5}, "10 LOAD LT 6 JMPIF 1 2 3"},
        {"load test not taken", {E::IntNeg2}, "7 10 STORE 10 LOAD GTE 8 JMPIF 1 2 3"},
        {"load test jmpifn", {E::Int5}, "5 10 STORE 10 LOAD EQ 8 JMPIFN 1 2 3"},
        {"load test of each compare",
         {},
         "5 10 STORE 5 10 LOAD NEQ 9 JMPIF 4 10 LOAD LTE 15 JMPIFN 6 10 LOAD GT 21 JMPIF"},
        {"load test float top", {E::Third}, "10 LOAD LT 6 JMPIF 1 2 3"},
        {"load test float cell", {E::Int5, E::Third}, "10 STORE 10 LOAD GT 8 JMPIF 1 2 3"},
        {"load test strings", {E::String, E::String}, "10 STORE 10 LOAD EQ 8 JMPIF 1 2 3"},
        {"load test string and number", {E::String, E::Int5}, "10 STORE 10 LOAD LT 8 JMPIF 1 2 3"},
        {"load test odd bytes cell", {E::Int5, E::OddBytes}, "10 STORE 10 LOAD LT 8 JMPIF 1 2 3"},
        {"load test wide", {E::Wide, E::Int5}, "10 STORE 10 LOAD GT 8 JMPIF 1 2 3"},
        {"load test out of memory", {E::Int5}, "-5 LOAD LT 6 JMPIF 1 2 3"},
        {"load test out of memory on a float", {E::Third}, "-5 LOAD LT 6 JMPIF 1 2 3"},
        {"load test empty", {}, "10 LOAD LT 6 JMPIF 1 2 3"},
        {"load test full", {E::Int5}, "10 LOAD LT 6 JMPIF 1 2 3", true},
        {"load test near full", {E::Int5}, "POP 10 LOAD LT 7 JMPIF 1 2 3", true},
        {"load test entered at the compare", {E::Int5, E::Int5, E::Int5}, "4 JMP 10 LOAD LT 9 JMPIF 1 2 3"},
        {"load test past the end", {E::Int5}, "10 LOAD GTE 40 JMPIF 1"},
        // Ending at the jump, either way: the target stays above the top.
        {"load test at the end", {E::Int5, E::Int5}, "7 10 STORE 10 LOAD LT 7 JMPIF 10 LOAD GT 12 JMPIF"},
        {"pick test taken", {E::Int5, E::IntNeg2}, "1 PICK GT 6 JMPIF 1 2 3"},
        {"pick test not taken", {E::Int5, E::IntNeg2}, "1 PICK LT 6 JMPIF 1 2 3"},
        {"pick test of itself", {E::Int5}, "0 PICK LTE 6 JMPIFN 1 2 3"},
        {"pick test past the depth", {E::Int5, E::Int5}, "2 PICK LT 6 JMPIF 1 2 3"},
        {"pick test below zero", {E::Int5, E::Int5}, "-1 PICK LT 6 JMPIF 1 2 3"},
        {"pick test float", {E::Third, E::Int5}, "1 PICK LT 6 JMPIF 1 2 3"},
        {"pick test strings", {E::String, E::String}, "1 PICK NEQ 6 JMPIF 1 2 3"},
        {"pick test odd bytes", {E::OddBytes, E::Int5}, "1 PICK EQ 6 JMPIF 1 2 3"},
        {"pick test full", {E::Int5, E::Int5}, "1 PICK LT 6 JMPIF 1 2 3", true},
        {"pick test near full", {E::Int5, E::Int5}, "POP 0 PICK EQ 7 JMPIF 1 2 3", true},
        {"pick test at the end", {}, "5 -2 1 PICK GT 12 JMPIF 0 PICK LT 12 JMPIFN"},
        {"pick test entered at pick", {E::Int5, E::Int5, E::Int5}, "4 JMP 1 PICK GT 9 JMPIF 1 2 3"},
        // The entry compared is an integer held in binary: the answer and
        // the target land as the copy would leave them, and nothing is
        // pushed after them over the target.
        {"pick test of a held entry taken", {}, "5 -2 1 PICK GT 8 JMPIF NOP"},
        {"pick test of a held entry not taken", {}, "-2 5 1 PICK GTE 8 JMPIF NOP"},
        {"pick test of a held entry equal", {}, "5 7 5 2 PICK EQ 9 JMPIFN NOP"},
        {"pick test of a held top itself", {}, "-3 0 PICK NEQ 6 JMPIFN NOP"},
        {"pick test of a held entry under a float", {E::Third}, "4 SWAP 1 PICK LT 8 JMPIF NOP"},
        {"pick test of a held entry under a string", {E::String}, "4 SWAP 1 PICK LT 8 JMPIF NOP"},
        {"pick test of a held entry under odd bytes", {E::OddBytes}, "4 SWAP 1 PICK LTE 8 JMPIF NOP"},
        {"pick test of held strings", {E::String}, "DUP 0 ADD 1 PICK EQ 9 JMPIF NOP"},
        {"compare test taken", {E::IntNeg2, E::Int5}, "LT 5 JMPIF 1 2 3"},
        {"compare test not taken", {E::IntNeg2, E::Int5}, "GTE 5 JMPIF 1 2 3"},
        {"compare test jmpifn", {E::Int5, E::Int5}, "NEQ 5 JMPIFN 1 2 3"},
        {"compare test equal readings", {E::Wide, E::Int5}, "EQ 5 JMPIF 1 2 3"},
        {"compare test strings", {E::String, E::String}, "LTE 5 JMPIF 1 2 3"},
        {"compare test string and number", {E::Int5, E::String}, "GT 5 JMPIF 1 2 3"},
        {"compare test float", {E::Third, E::Int5}, "LT 5 JMPIF 1 2 3"},
        {"compare test nan", {E::NaN, E::Third}, "NEQ 5 JMPIF 1 2 3"},
        {"compare test odd bytes", {E::OddBytes, E::Int5}, "GT 5 JMPIF 1 2 3"},
        {"compare test separator", {E::Separator, E::Int5}, "LT 5 JMPIF 1 2 3"},
        {"compare test one", {E::Int5}, "LT 5 JMPIF 1 2 3"},
        {"compare test empty", {}, "EQ 5 JMPIF 1 2 3"},
        {"compare test full", {E::Int5, E::IntNeg2}, "LT 5 JMPIF 1 2 3", true},
        {"compare test at the end", {E::Int5, E::IntNeg2, E::Int5}, "LT 6 JMPIFN GTE 6 JMPIF"},
        {"compare test entered at the target", {E::Int5, E::Int5, E::Int5}, "3 JMP LT 7 JMPIF 1 2 3"},
        {"over over compare test", {E::Int5, E::IntNeg2}, "OVER OVER GT 6 JMPIF 1 2 3"},
        // DUP, a base added and the cell there loaded.
        {"dup add load", {E::Int5}, "DUP 5 ADD LOAD"},
        {"dup add load far", {E::Int5}, "12 1000000 STORE DUP 999995 ADD LOAD"},
        {"dup add load float", {E::Third}, "DUP 5 ADD LOAD"},
        {"dup add load string", {E::String}, "DUP 5 ADD LOAD"},
        {"dup add load odd bytes", {E::OddBytes}, "DUP 5 ADD LOAD"},
        {"dup add load wide", {E::Wide}, "DUP 5 ADD LOAD"},
        {"dup add load out of memory", {E::IntNeg2}, "DUP -7 ADD LOAD"},
        {"dup add load empty", {}, "DUP 5 ADD LOAD"},
        {"dup add load near full", {E::Int5}, "POP DUP 5 ADD LOAD", true},
        {"dup add load two below full", {E::Int5}, "POP POP DUP 5 ADD LOAD", true},
        {"dup add load entered at the constant", {E::Int5, E::Int5}, "3 JMP DUP 5 ADD LOAD"},
        {"dup add load past the 32-bit reading",
         {},
         "77 12 STORE 2000000000 2000000000 ADD 294967303 ADD DUP 5 ADD LOAD"},
        // A counter moved on and the jump back.
        {"inc jmp", {E::Int5}, "INC 4 JMP 1 2"},
        {"dec jmp", {E::Int5}, "DEC 4 JMP 1 2"},
        {"inc jmp wraps", {E::Wide}, "INC 4 JMP 1 2"},
        {"dec jmp odd bytes", {E::OddBytes}, "DEC 4 JMP 1 2"},
        {"inc jmp float", {E::Third}, "INC 4 JMP 1 2"},
        {"dec jmp layer float", {E::LayerFloat}, "DEC 4 JMP 1 2"},
        {"inc jmp string", {E::String}, "INC 4 JMP 1 2"},
        {"inc jmp cell ref", {E::CellRef}, "INC 4 JMP 1 2"},
        {"inc jmp empty", {}, "INC 4 JMP 1 2"},
        {"inc jmp full", {E::Int5}, "INC 4 JMP 1 2", true},
        {"dec jmp past the end", {E::Int5}, "DEC 40 JMP 1"},
        {"inc jmp loop", {}, "0 DUP 3 LT 9 JMPIFN INC 1 JMP 7"},
        {"dec jmp entered at the target", {E::Int5, E::Int5}, "3 JMP DEC 6 JMP 1 2"},
        // The second entry taken by the top, the top kept beneath and its
        // copy above: each rule, signs either way, the divisors the rules
        // leave to the handler, and every kind of operand.
        {"swap over mod", {}, "SWAP OVER MOD", false, 5, {}, {17, 5}},
        {"swap over mod negative", {}, "SWAP OVER MOD", false, 5, {}, {-17, 5}},
        {"swap over mod by a negative", {}, "SWAP OVER MOD", false, 5, {}, {17, -5}},
        {"swap over mod by 0", {}, "SWAP OVER MOD", false, 5, {}, {17, 0}},
        {"swap over div", {}, "SWAP OVER DIV", false, 5, {}, {-17, 5}},
        {"swap over div by 0", {}, "SWAP OVER DIV", false, 5, {}, {17, 0}},
        {"swap over div of the least by -1", {}, "SWAP OVER DIV", false, 5, {}, {-2147483648, -1}},
        {"swap over add", {}, "SWAP OVER ADD", false, 5, {}, {-17, 5}},
        {"swap over sub", {}, "SWAP OVER SUB", false, 5, {}, {-17, 5}},
        {"swap over mul", {}, "SWAP OVER MUL", false, 5, {}, {-17, 5}},
        {"swap over mul warns", {}, "SWAP OVER MUL", false, 5, {}, {2000000, 1000000}},
        {"swap over mod wide", {E::Wide, E::Int5}, "SWAP OVER MOD"},
        {"swap over mod by wide", {E::Int5, E::Wide}, "SWAP OVER MOD"},
        {"swap over mul wide", {E::Wide, E::IntNeg2}, "SWAP OVER MUL"},
        {"swap over div float", {E::Third, E::Int5}, "SWAP OVER DIV"},
        {"swap over add by float", {E::Int5, E::Third}, "SWAP OVER ADD"},
        {"swap over mod float", {E::Int5, E::Float}, "SWAP OVER MOD"},
        {"swap over add strings", {E::String, E::String}, "SWAP OVER ADD"},
        {"swap over sub string", {E::String, E::Int5}, "SWAP OVER SUB"},
        {"swap over mod odd bytes", {E::OddBytes, E::Int5}, "SWAP OVER MOD"},
        {"swap over mod cell ref", {E::Int5, E::CellRef}, "SWAP OVER MOD"},
        {"swap over mod separator", {E::Separator, E::Int5}, "SWAP OVER MOD"},
        {"swap over mod one", {E::Int5}, "SWAP OVER MOD"},
        {"swap over mod empty", {}, "SWAP OVER MOD"},
        {"swap over mod full", {E::Int5, E::IntNeg2}, "SWAP OVER MOD", true},
        {"swap over mod near full", {E::Int5, E::IntNeg2}, "POP SWAP OVER MOD", true},
        {"swap over mod entered at the over", {E::Int5, E::IntNeg2}, "3 JMP SWAP OVER MOD"},
        {"swap over mod of values held", {E::Int5}, "7 MUL 3 SWAP OVER MOD 10 STORE 11 STORE 10 LOAD 11 LOAD"},
        // A remainder moved into 0 .. m - 1 by a routine, taken both ways.
        {"remainder routine", {}, "-17 5 5 CALL HALT SWAP OVER MOD DUP 0 LT 16 JMPIF SWAP POP RET ADD RET"},
        {"remainder routine positive", {}, "17 5 5 CALL HALT SWAP OVER MOD DUP 0 LT 16 JMPIF SWAP POP RET ADD RET"},
        // A routine's last instruction and its return, against every kind
        // of operand, and a return with no caller (to cube 0).
        {"pop ret", {E::Int5, E::IntNeg2}, "3 CALL HALT POP RET"},
        {"pop ret of a value held", {E::Int5}, "3 MUL 5 CALL HALT DUP 11 STORE POP RET"},
        {"pop ret empty", {}, "3 CALL HALT POP RET"},
        {"pop ret entered at the ret", {E::Int5}, "3 CALL HALT 6 JMP POP RET"},
        {"pop ret without a caller", {E::Int5, E::Int5}, "DEPTH 5 JMPIFN POP RET HALT"},
        {"add ret float", {E::Third, E::Int5}, "3 CALL HALT ADD RET"},
        {"add ret wide", {E::Wide, E::Wide}, "3 CALL HALT ADD RET"},
        {"add ret odd bytes", {E::OddBytes, E::Int5}, "3 CALL HALT ADD RET"},
        {"add ret empty", {}, "3 CALL HALT ADD RET"},
        {"add ret past the end", {E::Int5, E::Int5}, "40 CALL ADD RET"},
        {"next value routine", {}, "1 12 STORE 6 CALL HALT 12 LOAD 75 MUL 74 ADD DUP 12 STORE RET"},
        // The midpoint rule over seven strips, as a float loop is written.
        {"float loop",
         {},
         "0 TOFLT 10 STORE 1 TOFLT 7 DIV 11 STORE 11 LOAD 2 DIV DUP DUP MUL 1 ADD 4 SWAP DIV 10 LOAD ADD 10 STORE "
         "11 LOAD ADD DUP 1 LT 14 JMPIF POP 10 LOAD"},
        // The return stack's depth and the call frames' across the loop's
        // calls and returns, the handlers' and the reports (op:48 is
        // CALL_METHOD, a call that records no frame).
        {"recursion past the return stack",
         {},
         "3 CALL HALT DUP 10 JMPIFN 1 SUB 3 CALL RET",
         false,
         5,
         {},
         {RSTACK_MAX + 6}},
        {"recursion past the return stack by plain calls",
         {},
         "3 CALL HALT DUP 11 JMPIFN 1 SUB 3 NOP CALL RET",
         false,
         5,
         {},
         {RSTACK_MAX + 3}},
        {"ret without a caller", {}, "DUP 6 JMPIFN 1 SUB RET HALT", false, 5, {}, {3}},
        {"call by a handler, ret in the loop", {}, "4 op:48 7 HALT 8 RET"},
        {"call in the loop, ret by a handler", {}, "4 CALL 7 HALT 8 RET_NONE"},
        {"handler's call between the loop's", {}, "3 CALL HALT 8 op:48 RET HALT HALT 12 CALL RET_NONE HALT RET"},
        {"push refused in a call", {E::Int5}, "POP 4 CALL HALT 1 RET", true},
        {"push refused under a handler's call", {E::Int5}, "POP 5 op:48 HALT HALT 1 RET", true},
        {"deep stack written far below its top, left by a cold opcode",
         {E::OddBytes},
         deep_written_below.c_str(),
         false,
         5,
         {},
         hundred},
        {"stack shrinks below its start, written there, then grows far past it",
         {E::OddBytes},
         shrinks_then_grows.c_str(),
         false,
         5,
         {},
         forty},
        {"stack falls two entries a step, written at the bottom",
         {E::OddBytes},
         falls_fast.c_str(),
         false,
         5,
         {},
         hundred},
        {"deep stack cleared, then written and left", {E::Int5}, cleared.c_str(), false, 5, {}, hundred},
        {"stack grows from near full into a refused push", {E::Int5}, grows_into_full.c_str(), true},
        {"loop left and entered again at every turn", {E::OddBytes}, leaves_and_comes_back.c_str()},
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

// HASH_GET and HASH_SET on the loop: integer and string keys, values of every
// kind (held in binary too), maps that are none, operands the loop leaves
// to the handlers, a chain grown past one block and its HASH_KEYS order, and
// a map's own cells stored into and loaded by the program around them.
TEST_F(FastLoop, MapStepsLeaveTheSameBytes) {
    using E = Entry;
    Cube five;
    int_to_cube(&five, 5);
    const int32_t slot = map_key(five).hash();
    // Key 5's value cell, from the map's handle (its block's top cell).
    const std::string value_cell = " " + std::to_string(2 * slot + 1) + " SUB";
    const std::string cell_stored =
        "HASH_NEW 10 STORE 10 LOAD 5 6 HASH_SET POP 40 10 LOAD" + value_cell + " STORE 10 LOAD 5 HASH_GET";
    const std::string key_stored = "HASH_NEW 10 STORE 5 10 LOAD " + std::to_string(2 * slot) + " SUB STORE 40 10 LOAD" +
                                   value_cell + " STORE 10 LOAD 5 HASH_GET";
    const std::string cell_loaded = "HASH_NEW 10 STORE 10 LOAD 5 6 HASH_SET POP 10 LOAD" + value_cell +
                                    " LOAD 10 LOAD 5 9 HASH_SET POP 10 LOAD" + value_cell + " LOAD ADD";
    const std::string key_cell = " " + std::to_string(2 * slot) + " SUB";
    const std::string both_loaded = " 10 LOAD" + key_cell + " LOAD 10 LOAD" + value_cell + " LOAD";
    const std::string key_loaded = "HASH_NEW 10 STORE" + both_loaded + " 10 LOAD 5 9 HASH_SET POP" + both_loaded;
    const std::string chain =
        "HASH_NEW 10 STORE 800 11 STORE 10 LOAD 11 LOAD DUP HASH_SET POP 11 LOAD DEC DUP 11 "
        "STORE 6 JMPIF 10 LOAD 1 HASH_GET 10 LOAD 800 HASH_GET 10 LOAD 801 HASH_GET 10 LOAD op:" +
        std::to_string(OP_HASH_KEYS) + " DUP LOAD SWAP 700 ADD LOAD";
    // A key cell loaded and stored over after 4000 other cells were stored,
    // so that its entry among the cells the loop holds is taken by one of
    // them: the store over the key must still reach the map.
    const std::string key_after_many =
        "HASH_NEW 10 STORE 10 LOAD 5 6 HASH_SET POP 4000 DUP DUP 1000 ADD STORE DEC DUP "
        "10 JMPIF POP 10 LOAD" +
        key_cell + " LOAD POP 7 10 LOAD" + key_cell +
        " STORE 10 LOAD 5 HASH_GET 10 LOAD 7 HASH_GET 1001 LOAD 2500 LOAD ADD 5000 "
        "LOAD ADD";
    // A key cell stored over, looked up, and stored over again.
    const std::string key_stored_twice = "HASH_NEW 10 STORE 10 LOAD 5 6 HASH_SET POP 7 10 LOAD" + key_cell +
                                         " STORE 10 LOAD 7 HASH_GET 5 10 LOAD" + key_cell +
                                         " STORE 10 LOAD 5 HASH_GET 10 LOAD 7 HASH_GET";
    // Key 5's cell of the first map made (its block's top is HEAP_TOP) read
    // after 4000 other cells were stored, so that it takes the entry of one,
    // then increased through its own address: the map must see that store.
    const std::string key_at = " " + std::to_string(HEAP_TOP - 2 * slot);
    const std::string key_increased =
        "HASH_NEW 10 STORE 10 LOAD 5 6 HASH_SET POP 4000 DUP DUP 1000 ADD STORE DEC DUP "
        "10 JMPIF POP" +
        key_at + " LOAD POP 2" + key_at + " LOAD ADD" + key_at + " STORE 10 LOAD 5 HASH_GET 10 LOAD 7 HASH_GET";
    // The same key increased, looked up, and brought back to 5.
    const std::string key_increased_twice = "HASH_NEW 10 STORE 10 LOAD 5 6 HASH_SET POP 2" + key_at + " LOAD ADD" +
                                            key_at + " STORE 10 LOAD 5 HASH_GET -2" + key_at + " LOAD ADD" + key_at +
                                            " STORE 10 LOAD 5 HASH_GET";
    // A key read, something done, and the key set again in the map at cell
    // 10: the set may reuse the slot the read found only while nothing has
    // moved it.
    auto read_then_set = [](const std::string& key, const std::string& between) {
        return "HASH_NEW 10 STORE 10 LOAD " + key + " 6 HASH_SET POP 10 LOAD " + key + " HASH_GET" + between +
               " 1 ADD 10 LOAD " + key + " ROT HASH_SET POP 10 LOAD " + key + " HASH_GET";
    };
    const std::string set_again =
        read_then_set("5", "") + " 10 LOAD 5 HASH_GET 2 ADD 10 LOAD 5 ROT HASH_SET 5 HASH_GET";
    const std::string text_key = "97 98 STR_CAT 11 STORE ";
    const std::string text_set_again = text_key + read_then_set("11 LOAD", "") +
                                       " 10 LOAD 97 98 STR_CAT HASH_GET 1 ADD 10 LOAD 11 LOAD ROT HASH_SET POP "
                                       "10 LOAD 11 LOAD HASH_GET 10 LOAD 97 98 STR_CAT ROT HASH_SET 11 LOAD HASH_GET";
    const std::string key_cell_over = read_then_set("5", " 7 10 LOAD" + key_cell + " STORE") + " 10 LOAD 7 HASH_GET";
    const std::string key_cell_same = read_then_set("5", " 5 10 LOAD" + key_cell + " STORE");
    const std::string key_cell_emptied = read_then_set("5", " 0 10 LOAD" + key_cell + " STORE") + both_loaded;
    const std::string value_cell_over = read_then_set("5", " 40 10 LOAD" + value_cell + " STORE");
    const std::string map_replaced = read_then_set("5", " HASH_NEW 10 STORE") + " 10 LOAD 5 HASH_GET";
    const std::string other_map = "HASH_NEW 12 STORE 12 LOAD 5 8 HASH_SET POP " +
                                  read_then_set("5", " 12 LOAD 5 OVER 3 ADD HASH_SET POP") + " 12 LOAD 5 HASH_GET";
    const std::string into_other_map =
        "HASH_NEW 12 STORE 12 LOAD 5 8 HASH_SET POP HASH_NEW 10 STORE 10 LOAD 5 6 "
        "HASH_SET POP 10 LOAD 5 HASH_GET 1 ADD 12 LOAD 5 ROT HASH_SET POP 10 LOAD 5 "
        "HASH_GET 12 LOAD 5 HASH_GET";
    // Key 2 read, and the other map's key 2 read after it: the set into the
    // first map must not take the second one's slot.
    const std::string read_between =
        read_then_set("2", " HASH_NEW 12 STORE 12 LOAD 2 9 HASH_SET 2 HASH_GET POP") + " 12 LOAD 2 HASH_GET";
    // An integer key that is the handle the next string gets: read as a
    // number, then set once that string is made and the key names its text.
    const std::string next_handle = "1 TOSTR 13 STORE " + std::to_string(STR_HANDLE_BASE + 1) + " 11 STORE " +
                                    read_then_set("11 LOAD", " 12345 TOSTR 12 STORE") + " 10 LOAD 12345 TOSTR HASH_GET";
    const std::string key_stored_by_map = read_then_set("5", " 10 LOAD 7 3 HASH_SET POP 10 LOAD 5 11 HASH_SET POP");
    // Every cell of the first map's first block compared too.
    const Window block{HEAP_TOP - MAP_LINK_OFFSET, MAP_BLOCK_CELLS};
    const Case cases[] = {
        {"a key read and set again", {}, set_again.c_str(), false, 5, block},
        {"a string key read and set again, by its handle and another of its text",
         {},
         text_set_again.c_str(),
         false,
         5,
         block},
        {"a key read, its key cell stored over, set again", {}, key_cell_over.c_str(), false, 5, block},
        {"a key read, its key cell stored over by the same key, set again", {}, key_cell_same.c_str(), false, 5, block},
        {"a key read, its key cell emptied, set again", {}, key_cell_emptied.c_str(), false, 5, block},
        {"a key read, its value cell stored over, set again", {}, value_cell_over.c_str(), false, 5, block},
        {"a key read, its map replaced, set again", {}, map_replaced.c_str(), false, 5, block},
        {"a key read, set in another map between, set again", {}, other_map.c_str(), false, 5, block},
        {"a key read, then set in another map", {}, into_other_map.c_str(), false, 5, block},
        {"a key read, another map's same key read between, set again", {}, read_between.c_str(), false, 5, block},
        {"a key read as a number, set once it names a string", {}, next_handle.c_str(), false, 5, block},
        {"a key read, the map stored into between, set again", {}, key_stored_by_map.c_str(), false, 5, block},
        {"looked up and stored",
         {},
         "HASH_NEW 10 STORE 10 LOAD 5 6 HASH_SET 5 HASH_GET 10 LOAD 7 HASH_GET 10 LOAD 5 8 HASH_SET POP 10 LOAD 5 "
         "HASH_GET 10 LOAD 0 3 HASH_SET 0 HASH_GET"},
        {"string keys",
         {E::String},
         "HASH_NEW 10 STORE 10 LOAD OVER 3 HASH_SET POP 10 LOAD 97 98 STR_CAT HASH_GET 10 LOAD 97 -1 STR_CAT 4 "
         "HASH_SET POP 10 LOAD 97 -1 STR_CAT HASH_GET ADD 10 LOAD 98 -1 STR_CAT HASH_GET"},
        {"values of kinds",
         {E::Third, E::String, E::OddBytes, E::CellRef, E::Separator},
         "HASH_NEW 10 STORE 10 LOAD SWAP 1 SWAP HASH_SET POP 10 LOAD SWAP 2 SWAP HASH_SET POP 10 LOAD SWAP 3 SWAP "
         "HASH_SET POP 10 LOAD SWAP 4 SWAP HASH_SET POP 3 MUL 10 LOAD SWAP 5 SWAP HASH_SET POP 10 LOAD 1 HASH_GET "
         "10 LOAD 2 HASH_GET 10 LOAD 3 HASH_GET 10 LOAD 4 HASH_GET 10 LOAD 5 HASH_GET"},
        {"held values around the map",
         {E::Int5},
         "7 ADD DUP 3 MUL HASH_NEW DUP 10 STORE 5 ROT HASH_SET 5 HASH_GET ADD"},
        {"a map's cell stored into, then looked up", {}, cell_stored.c_str()},
        {"a key and its value stored into a map's cells, then looked up", {}, key_stored.c_str()},
        {"a map's cell loaded, stored by the map, loaded again", {}, cell_loaded.c_str()},
        {"an empty slot's cells loaded, filled by the map, loaded again", {}, key_loaded.c_str()},
        {"no map", {}, "0 5 6 HASH_SET -7 5 HASH_GET 2147000000 5 6 HASH_SET 144000000 5 HASH_GET"},
        {"maps of kinds", {E::Third, E::String, E::Wide}, "5 6 HASH_SET ROT ROT 5 HASH_GET SWAP 5 HASH_GET"},
        {"keys of kinds", {E::Third, E::OddBytes}, "HASH_NEW ROT 6 HASH_SET SWAP 7 HASH_SET 3 TOFLT HASH_GET"},
        {"keys past 32 bits, and what they wrap to",
         {E::Wide},
         "HASH_NEW 10 STORE 10 LOAD OVER 6 HASH_SET POP 10 LOAD 100000 30000 MUL 7 HASH_SET POP 10 LOAD SWAP "
         "HASH_GET 10 LOAD 100000 30000 MUL HASH_GET 10 LOAD -1294967296 HASH_GET 10 LOAD -1294967296 8 HASH_SET "
         "100000 30000 MUL HASH_GET"},
        {"empty get", {}, "HASH_GET"},
        {"empty set", {E::Int5}, "HASH_SET"},
        {"full stack", {E::Int5, E::Int5}, "HASH_GET", true},
        {"full stack set", {E::Int5, E::Int5}, "HASH_SET", true},
        {"a chain grown", {}, chain.c_str()},
        {"a key cell stored over while other cells are held", {}, key_after_many.c_str()},
        {"a key cell stored over twice, looked up between", {}, key_stored_twice.c_str()},
        {"a key cell increased through its address while other cells are held", {}, key_increased.c_str()},
        {"a key cell increased and brought back, looked up between", {}, key_increased_twice.c_str()},
    };
    for (const Case& c : cases) EXPECT_EQ(difference(run(c, true), run(c, false)), "") << c.name;
}

// Strings made by the loop's own steps while the pool nears its handle
// limit: the string that passes it starts a collection, which renumbers
// every handle in the stack and the cells, those the loop holds in binary
// too. Each program holds handles in slots and cells across it.
TEST_F(FastLoop, StringsMadeAcrossACollection) {
    const int32_t near_limit = STR_MAX_LIVE - 4;
    const Case cases[] = {
        {"joins",
         {},
         "107 -1 STR_CAT 50 STORE 50 LOAD 50 LOAD 1 ADD 50 LOAD 2 ADD 50 LOAD 3 ADD DUP 51 STORE "
         "50 LOAD 4 ADD 50 LOAD 5 ADD STR_LEN 50 LOAD 51 LOAD"},
        {"number texts",
         {},
         "12 TOSTR 50 STORE 50 LOAD 34 TOSTR 56 TOSTR DUP 51 STORE 78 TOSTR 90 TOSTR "
         "50 LOAD STR_LEN 51 LOAD 0 STR_GETC"},
        {"cats",
         {},
         "65 66 STR_CAT 50 STORE 50 LOAD DUP 67 STR_CAT DUP 68 STR_CAT 51 STORE 69 70 STR_CAT "
         "71 72 STR_CAT 50 LOAD 1 STR_GETC 51 LOAD"},
        {"slices",
         {},
         "65 66 STR_CAT 67 STR_CAT 50 STORE 50 LOAD DUP 0 2 STR_SLICE DUP 51 STORE 50 LOAD 1 3 STR_SLICE "
         "50 LOAD 0 1 STR_SLICE 50 LOAD 1 2 STR_SLICE 51 LOAD 50 LOAD STR_CMP 51 LOAD 50 LOAD STR_FIND"},
        {"number slices",
         {},
         "49 50 STR_CAT 51 STR_CAT 50 STORE 50 LOAD DUP 0 2 STR_SLICE TOINT 50 LOAD 1 3 STR_SLICE DUP 51 STORE "
         "50 LOAD 0 1 STR_SLICE 50 LOAD 2 3 STR_SLICE TOINT 51 LOAD TOINT 50 LOAD 51 LOAD STR_FIND"},
        {"a map key read, then set again once the handles are renumbered",
         {},
         "HASH_NEW 10 STORE 65 66 STR_CAT 50 STORE 10 LOAD 50 LOAD 6 HASH_SET POP 10 LOAD 50 LOAD HASH_GET "
         "67 -1 STR_CAT POP 68 -1 STR_CAT POP 69 -1 STR_CAT POP 70 -1 STR_CAT POP 71 -1 STR_CAT POP 1 ADD "
         "10 LOAD 50 LOAD ROT HASH_SET POP 10 LOAD 50 LOAD HASH_GET 10 LOAD 65 66 STR_CAT HASH_GET"},
    };
    for (Case c : cases) {
        c.strings_before = near_limit;
        const std::string differs = difference(run(c, true), run(c, false));
        EXPECT_EQ(differs, "") << c.name;
        EXPECT_LT(str_count, near_limit) << c.name << ": no collection ran";
    }
}

// Random programs over the steps the run loop runs itself, the data cube
// pairs and their neighbours, with forward jumps landing anywhere and calls
// that never return, and loops: a backward jump taken while a counter cell
// (90, which no piece names) stays above 0, so values computed in binary are
// carried round a loop and read again.
TEST_F(FastLoop, RandomProgramsLeaveTheSameBytes) {
    const TestSeed seed(20261212);
    std::mt19937 rng(seed.value);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* constants[] = {"0", "1", "2", "5", "-1", "-3", "7", "1000000", "2147000000", "-2147483648"};
    const char* addresses[] = {"10", "11", "12", "-5", "5000", "70000", "1000000", "143999999", "144000000"};
    // '@' stands for a forward target, '<' for a backward one, 'k' for a
    // constant, 'a' for an address.
    const char* pieces[] = {"SWAP OVER ADD SWAP",
                            "OVER OVER MUL",
                            "a LOAD ADD a STORE",
                            "DUP a LOAD ADD a STORE",
                            "DEC DUP @ JMPIF",
                            "INC DUP @ JMPIFN",
                            "DUP k SUB @ CALL",
                            "SWAP k SUB @ CALL",
                            "k ADD @ CALL",
                            "k SUB @ CALL",
                            "DUP k LT @ JMPIF",
                            "DUP @ JMPIF",
                            "90 LOAD DEC DUP 90 STORE < JMPIF",
                            "SWAP",
                            "OVER",
                            "ROT",
                            "NIP",
                            "DUP",
                            "POP",
                            "ADD",
                            "SUB",
                            "MUL",
                            "INC",
                            "DEC",
                            "k",
                            "a LOAD",
                            "a STORE",
                            "k ADD",
                            "k SUB",
                            "k LT",
                            "k GT",
                            "k EQ",
                            "LT",
                            "GTE",
                            "NEQ",
                            "LOAD",
                            "STORE",
                            "@ JMP",
                            "k ADD LOAD",
                            "k ADD STORE",
                            "a ADD LOAD",
                            "a ADD STORE",
                            "DUP a ADD STORE",
                            "OVER ADD",
                            "DUP DUP @ JMPIFN",
                            "DUP k GT @ JMPIFN",
                            "DUP k EQ @ JMPIF",
                            "DUP k MUL",
                            "a LOAD SUB",
                            "a LOAD MUL",
                            "a LOAD GT",
                            "a LOAD EQ",
                            "a LOAD LT @ JMPIF",
                            "DIV",
                            "MOD",
                            "k DIV",
                            "k MOD",
                            "a LOAD DIV",
                            "a LOAD MOD",
                            "OVER OVER MOD",
                            "SWAP OVER MOD",
                            "DUP k MOD @ JMPIF",
                            "DUP k DIV k MUL"};
    // Opcodes through the handler table between the steps above: the loop
    // writes out only what each one's row says it sees and keeps the rest.
    auto named = [](int32_t op) { return "op:" + std::to_string(op); };
    const std::string cold[] = {named(OP_STR_LEN),
                                "k " + named(OP_STR_GETC),
                                "k " + named(OP_STR_CMP),
                                "k " + named(OP_POW),
                                "k " + named(OP_GCD),
                                "k " + named(OP_HYPOT),
                                "k " + named(OP_TRIT_AND),
                                "k " + named(OP_TSHL),
                                "k " + named(OP_CEIL_DIV),
                                "k " + named(OP_DIVMOD),
                                named(OP_DEPTH),
                                named(OP_TRUE),
                                "k k k " + named(OP_LERP),
                                "k " + named(OP_TOSTR),
                                "k " + named(OP_RANDOM),
                                "k " + named(OP_TOINT),
                                "k " + named(OP_STR_FIND),
                                "k k " + named(OP_STR_SLICE),
                                "k k " + named(OP_STR_NEW),
                                "k k " + named(OP_HASH_GET),
                                "k k k " + named(OP_HASH_SET)};
    // The rest of the families the loop runs on binary values, and a deeper
    // entry as an operand.
    const std::string family[] = {"k PICK",
                                  "1 PICK ADD",
                                  "2 PICK MUL",
                                  "k PICK MOD",
                                  "0 PICK LT",
                                  "3 PICK SUB",
                                  "1 PICK GTE",
                                  "k PICK DIV",
                                  "PICK",
                                  "DUP2",
                                  "DUP2 SUB",
                                  "NEG",
                                  "k MIN",
                                  "k MAX",
                                  "SIGN",
                                  "NOT",
                                  "k AND",
                                  "k OR",
                                  "k CMP",
                                  "DEPTH",
                                  "TRUE",
                                  "FALSE",
                                  "CLEAR",
                                  "k TRIT_NOT",
                                  "k TRIT_MUL",
                                  "TRIT_NEG",
                                  "k NEQ",
                                  "k GTE",
                                  "k LTE",
                                  "DUP k LTE @ JMPIF",
                                  "DUP k NEQ @ JMPIFN",
                                  "a LOAD k GTE",
                                  named(OP_PICK2),
                                  "k " + named(OP_TRIT_ADD),
                                  named(OP_LOAD_SLOT0) + " ADD",
                                  "k " + named(OP_STORE_SLOT2) + " " + named(OP_LOAD_SLOT2),
                                  "k @ " + named(OP_LOOP_CNT),
                                  "@ " + named(OP_JMPIFN2),
                                  "k @ @ " + named(OP_JMPIF3),
                                  "@ FOR_ITER",
                                  "k PICK GT @ JMPIFN",
                                  "1 PICK LTE @ JMPIF",
                                  "a LOAD NEQ @ JMPIFN",
                                  "LT @ JMPIF",
                                  "OVER OVER GTE @ JMPIFN",
                                  "DUP k ADD LOAD",
                                  "INC @ JMP",
                                  "DEC @ JMP",
                                  "SWAP OVER DIV",
                                  "SWAP OVER SUB",
                                  "SWAP OVER MUL"};
    // TFloats computed in binary ('f' stands for one) and the steps that
    // take them.
    const char* float_values[] = {"k TOFLT", "k TOFLT 3 DIV", "1 TOFLT k DIV", "k TOFLT k TOFLT MUL",
                                  "-2 TOFLT 7 TOFLT DIV"};
    const std::string floats[] = {"f ADD",
                                  "f SUB",
                                  "f MUL",
                                  "f DIV",
                                  "f LT",
                                  "f GTE",
                                  "f EQ",
                                  "f NEQ",
                                  "TOFLT",
                                  "DUP TOFLT DUP MUL",
                                  "f SWAP DIV",
                                  "f a LOAD ADD a STORE",
                                  "a LOAD f MUL a STORE",
                                  "f f ADD",
                                  "DUP f LT @ JMPIF",
                                  "f k LT @ JMPIF",
                                  "f NEG",
                                  "f OVER SUB",
                                  "f 1 PICK DIV",
                                  "f DUP2 GT",
                                  "f a STORE a LOAD",
                                  "f k ADD",
                                  "f DUP k MUL ADD",
                                  "f " + named(OP_SQRT),
                                  "f k " + named(OP_POW)};
    const Entry kinds[] = {Entry::Int5,   Entry::IntNeg2, Entry::Float,      Entry::CellRef, Entry::OddBytes,
                           Entry::String, Entry::Wide,    Entry::Separator,  Entry::Third,   Entry::FloatZero,
                           Entry::NaN,    Entry::Huge,    Entry::LayerFloat, Entry::OddFloat};
    for (int round = 0; round < 1500; ++round) {
        std::vector<std::string> words = {"3", "90", "STORE"};
        std::vector<size_t> forward, backward;  // indices of '@' and '<' words
        // Jumps land on the first word of a loop piece or outside one, so that
        // only the piece itself writes the counter; backward ones land on the
        // first word of a piece, so each pass counts down.
        std::vector<bool> inside_loop = {false, false, false};
        std::vector<size_t> starts;
        const bool full = pick(8) == 0;
        if (full && pick(2) == 0) words.push_back("POP");  // one below full
        const int n_pieces = 1 + pick(10);
        for (int k = 0; k < n_pieces; ++k) {
            // The sequences that hand values on in binary and the loop piece
            // (the first thirteen) one time in two, so that they often
            // follow each other.
            int at = pick(2) == 0 ? pick(13) : pick(static_cast<int>(std::size(pieces)));
            // One piece in five an opcode through the handler table, one in
            // five from the other families, one in five on floats.
            const int kind_of_piece = pick(5);
            const bool through_table = !full && kind_of_piece == 0;
            const bool other_family = kind_of_piece == 1;
            const bool on_floats = kind_of_piece == 2;
            // On a full stack a refused push leaves a jump or a call to take
            // whatever the top holds as its target (a load of an untouched
            // cell leaves 0 there: a jump back to the start), so no jumps,
            // calls or loops there; the table above has them next to a full
            // stack.
            while (full && std::strpbrk(pieces[at], "@<") != nullptr) at = pick(static_cast<int>(std::size(pieces)));
            std::string text_of_piece = pieces[at];
            if (through_table) text_of_piece = cold[pick(static_cast<int>(std::size(cold)))];
            if (other_family) {
                text_of_piece = family[pick(static_cast<int>(std::size(family)))];
                while (full && text_of_piece.find('@') != std::string::npos)
                    text_of_piece = family[pick(static_cast<int>(std::size(family)))];
            }
            if (on_floats) {
                std::string expanded;
                for (const char ch : floats[pick(static_cast<int>(std::size(floats)))]) {
                    if (ch == 'f') expanded += float_values[pick(static_cast<int>(std::size(float_values)))];
                    else expanded += ch;
                }
                text_of_piece = expanded;
                if (full) {  // no jumps there
                    text_of_piece = float_values[pick(static_cast<int>(std::size(float_values)))];
                    text_of_piece += " NEG";
                }
            }
            std::istringstream in(text_of_piece);
            const size_t first = words.size();
            starts.push_back(first);
            for (std::string w; in >> w;) {
                const bool loop_piece = !through_table && !other_family && !on_floats && at == 12;
                inside_loop.push_back(loop_piece && words.size() > first);
                if (w == "k") w = constants[pick(static_cast<int>(std::size(constants)))];
                if (w == "a") w = addresses[pick(static_cast<int>(std::size(addresses)))];
                if (w == "@") forward.push_back(words.size());
                if (w == "<") backward.push_back(words.size());
                words.push_back(w);
            }
        }
        // A target never lands on a jump or call itself, which would take
        // whatever the stack holds as its target, nor on another jump's
        // target: JMPIF3 would take the stack's top for the target before it
        // (a jump anywhere, back too, and a run that may never end).
        std::vector<bool> target_word(words.size(), false);
        for (size_t t : forward) target_word[t] = true;
        for (size_t t : backward) target_word[t] = true;
        auto lands = [&](size_t k) {
            return words[k] != "JMPIF" && words[k] != "JMPIFN" && words[k] != "CALL" && words[k] != "JMP" &&
                   words[k] != "FOR_ITER" && words[k].rfind("op:", 0) != 0 && !inside_loop[k] && !target_word[k];
        };
        for (size_t t : forward) {
            std::vector<size_t> landings{words.size()};
            for (size_t k = t + 2; k < words.size(); ++k)
                if (lands(k)) landings.push_back(k);
            words[t] = std::to_string(landings[static_cast<size_t>(pick(static_cast<int>(landings.size())))]);
        }
        for (size_t t : backward) {
            std::vector<size_t> landings;
            for (size_t k : starts)
                if (k < t && lands(k)) landings.push_back(k);
            words[t] = std::to_string(landings[static_cast<size_t>(pick(static_cast<int>(landings.size())))]);
        }
        std::string text;
        for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
        Case c{"random", {}, text.c_str(), full, 1000};
        const int depth = full ? 0 : pick(5);
        for (int k = 0; k < depth; ++k) c.stack.push_back(kinds[pick(static_cast<int>(std::size(kinds)))]);
        const Snapshot fast = run(c, true);
        const Snapshot slow = run(c, false);
        const std::string name = text + " (depth " + std::to_string(depth) + (c.full_stack ? ", full)" : ")");
        ASSERT_EQ(fast.printed, slow.printed) << name;
        ASSERT_EQ(differing_cubes(fast.slots, slow.slots), 0) << name;
        ASSERT_EQ(differing_cubes(fast.cells, slow.cells), 0) << name;
        ASSERT_EQ(fast.rstack, slow.rstack) << name;
        ASSERT_EQ(fast.sp, slow.sp) << name;
        ASSERT_EQ(fast.pc, slow.pc) << name;
        ASSERT_EQ(fast.steps, slow.steps) << name;
    }
}

// Every opcode with a row in vm/engine/opcode_touch.def, and every opcode the run
// loop runs itself, between values held in binary: each stack entry and the
// cells 0..3 and 10..17 hold values computed by the step before them, their
// trits not yet written, and the operands come from a pool of small numbers,
// addresses of those cells, live strings and a map. A row that names fewer
// entries than its handler reads, or no cells where it reads or writes them,
// leaves other bytes than the handler table does.
TEST_F(FastLoop, EveryOpcodeRowSeesTheValuesItReads) {
    const TestSeed seed(4242);
    std::mt19937 rng(seed.value);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % static_cast<unsigned>(n)); };
    // A value v computed by the step before: its slot still holds v + 7.
    auto computed = [](int64_t v) { return std::to_string(v + 7) + " 7 SUB"; };
    auto store = [](int64_t v, int64_t at) { return " " + std::to_string(v) + " " + std::to_string(at) + " STORE"; };
    // A CALL first, so that a RET returns to the HALT after it; two live
    // strings; a map in cell 900 holding 6 under the key 5.
    std::string prefix = "3 CALL HALT 123 TOSTR POP 45 TOSTR POP HASH_NEW 900 STORE 900 LOAD 5 6 HASH_SET POP";
    // The cell of the map that holds the 6, found by running the prefix.
    int64_t value_cell = -1;
    Window map_block{0, 0};
    {
        core_test_reset();
        reset();
        install(make_program(prefix));
        precomp_ready = 0;
        execute();
        const int32_t map = cube_to_int(mem_at(900));
        map_block = {map - 1458, 1459};
        for (int64_t a = map; a > map - 1459 && value_cell < 0; --a)
            if (cube_to_int(mem_at(a)) == 6 && cube_to_int(mem_at(a + 1)) == 5) value_cell = a;
        ASSERT_GE(value_cell, 0);
    }
    // Cells written twice, the second value computed: their trits still
    // hold the first. Both lie past the end of the program, so a jump to
    // either stops the run.
    for (int a : {0, 1, 2, 3, 10, 11, 12, 13, 14, 15, 16, 17})
        prefix += store(250000 + a, a) + " " + computed(200000 + a) + " " + std::to_string(a) + " STORE";
    prefix += " " + computed(77) + " " + std::to_string(value_cell) + " STORE";
    for (int k = 0; k < 5; ++k) prefix += " " + computed(300 + k);
    const std::vector<std::string> operands = {
        computed(0), computed(1), computed(2), computed(3), computed(-1), computed(-2), computed(7), computed(10),
        computed(12), computed(17), computed(2), computed(40), computed(STR_HANDLE_BASE), computed(STR_HANDLE_BASE + 1),
        "900 LOAD 1 ADD 1 SUB", computed(5), computed(1000), computed(-999),
        // TFloats computed in binary.
        "7 TOFLT 3 DIV", "-5 TOFLT 2 TOFLT MUL", "1 TOFLT 1000 DIV", "2 TOFLT 4 TOFLT ADD"};
    const std::string map = "900 LOAD 7 ADD 7 SUB";
    // The jumps, calls and loops take these, which all lead out of the
    // program, as targets, offsets and conditions; the table jumps an index,
    // a base and a bound that read cells 10..17.
    const std::vector<std::string> targets = {computed(-1000), computed(1000000), computed(2000000), computed(-2000)};
    // The opcodes that read cells their operands name get operands that
    // name cells computed above: the table jumps an index, a base and a
    // bound, the map opcodes the map and its key.
    const std::vector<std::vector<std::string>> tables = {{computed(0), computed(10), computed(5)},
                                                          {computed(2), computed(12), computed(5)},
                                                          {computed(4), computed(10), computed(5)},
                                                          {computed(1), computed(15), computed(3)}};
    const std::vector<std::vector<std::string>> map_gets = {{map, computed(5)}, {computed(3), map, computed(8)}};
    const std::vector<std::vector<std::string>> map_sets = {{map, computed(5), computed(9)},
                                                            {map, computed(8), computed(9)}};
    // MULTI_LOAD a count (a large one would walk the whole memory) and a
    // start among the cells computed above.
    const std::vector<std::vector<std::string>> blocks = {
        {computed(3), computed(10)}, {computed(2), computed(2)}, {computed(0), computed(12)}};
    const std::map<int32_t, const std::vector<std::vector<std::string>>*> chosen = {{OP_SWITCH, &tables},
                                                                                    {OP_TABLE_JMP, &tables},
                                                                                    {OP_HASH_GET, &map_gets},
                                                                                    {OP_HASH_SET, &map_sets},
                                                                                    {OP_MULTI_LOAD, &blocks}};
    const std::string suffix = " 7 SUB SWAP 7 SUB SWAP";
    int rows = 0;
    for (int32_t op = 0; op < CUBE_OPCODE_LIMIT; ++op) {
        if (!opcode_row_declared(op) && instruction_step(op) == STEP_COLD) continue;
        ++rows;
        const bool jumps = opcode_family(op) == OpFamily::ctrl;
        for (int round = 0; round < 6; ++round) {
            std::string text = prefix;
            if (const auto it = chosen.find(op); it != chosen.end()) {
                for (const std::string& w : (*it->second)[static_cast<size_t>(round) % it->second->size()])
                    text += " " + w;
            } else if (op == OP_DISPATCH) {
                text += " " + computed(10 + static_cast<int64_t>(pick(8)));
            } else {
                for (int k = 0; k < 4; ++k)
                    text += " " + (jumps ? targets[pick(targets.size())] : operands[pick(operands.size())]);
            }
            text += " op:" + std::to_string(op) + suffix;
            const Case c{opcode_name(op), {}, text.c_str(), false, 5, map_block};
            const std::string differs = difference(run(c, true), run(c, false));
            EXPECT_EQ(differs, "") << opcode_name(op) << ": " << text;
            if (!differs.empty()) break;  // one program per opcode is enough
        }
    }
    EXPECT_GT(rows, 100);
}

// The rows the loop's write-out never reads are those of the opcodes it runs
// itself, and every opcode it runs itself has a row (the map index reads it).
TEST_F(FastLoop, LoopRowsAreTheOpcodesTheLoopRuns) {
    for (int32_t op = 0; op < OPCODE_COUNT; ++op) {
        const RunStep step = instruction_step(op);
        if (opcode_row(op).kind == RowKind::loop) {
            EXPECT_NE(step, STEP_COLD) << opcode_name(op);
        }
        if (step != STEP_COLD) {
            EXPECT_TRUE(opcode_row_declared(op)) << opcode_name(op);
        }
    }
}

// DIV and MOD of pairs of edge values, the divisor on the stack, in a cell
// or a constant of the program: signs, an exact half, the 32-bit extremes
// (-2^31 by -1 has no 32-bit quotient), values past the 32-bit reading, and
// divisors whose trits are not zero but read as 0 (2^32) or as 6.
TEST_F(FastLoop, DivisionOfEdgeValuesLeavesTheSameBytes) {
    const int64_t values[] = {0,
                              1,
                              -1,
                              2,
                              -2,
                              3,
                              -3,
                              7,
                              -7,
                              8,
                              -8,
                              10,
                              INT32_MAX,
                              INT32_MIN,
                              INT32_MIN + 1,
                              1 << 30,
                              -(1 << 30) - 1,
                              4294967296,
                              -4294967290,
                              CUBE_MAX,
                              -CUBE_MAX,
                              3486784401};
    const char* on_stack[] = {"DIV", "MOD", "OVER OVER MOD ROT ROT DIV", "10 STORE 10 LOAD DIV",
                              "10 STORE 10 LOAD MOD"};
    const char* constants[] = {"0", "1", "-1", "2", "-2", "3", "10", "-7", "2147483647", "-2147483648"};
    auto same = [&](const Case& c, const std::string& name) {
        const Snapshot fast = run(c, true);
        const Snapshot slow = run(c, false);
        ASSERT_EQ(fast.printed, slow.printed) << name;
        ASSERT_EQ(differing_cubes(fast.slots, slow.slots), 0) << name;
        ASSERT_EQ(differing_cubes(fast.cells, slow.cells), 0) << name;
        ASSERT_EQ(fast.sp, slow.sp) << name;
        ASSERT_EQ(fast.pc, slow.pc) << name;
        ASSERT_EQ(fast.steps, slow.steps) << name;
    };
    for (int64_t x : values) {
        for (int64_t y : values) {
            for (const char* program : on_stack) {
                same({"pair", {}, program, false, 5, {0, 0}, {x, y}},
                     std::to_string(x) + " " + std::to_string(y) + " " + program);
            }
        }
        for (const char* k : constants) {
            for (const char* op : {" DIV", " MOD"}) {
                const std::string program = k + std::string(op);
                same({"constant", {}, program.c_str(), false, 5, {0, 0}, {x}}, std::to_string(x) + " " + program);
            }
        }
    }
    // What the fast loop leaves for a few of them.
    struct Expected {
        int64_t x, y;
        int32_t quotient, remainder;
    };
    const Expected expected[] = {{7, 2, 3, 1},
                                 {8, 3, 3, -1},
                                 {-8, 3, -3, 1},
                                 {-7, 2, -3, -1},
                                 {5, -3, -2, -1},
                                 {17, 10, 2, -3},
                                 {INT32_MIN, -1, INT32_MIN, 0},
                                 {INT32_MAX, INT32_MIN, -1, -1}};
    for (const Expected& e : expected) {
        run({"expected", {}, "OVER OVER MOD ROT ROT DIV", false, 5, {0, 0}, {e.x, e.y}}, true);
        ASSERT_EQ(sp, 2);
        EXPECT_EQ(cube_to_int(&stack[0]), e.remainder) << e.x << " MOD " << e.y;
        EXPECT_EQ(cube_to_int(&stack[1]), e.quotient) << e.x << " DIV " << e.y;
    }
}

// Stores far apart, as a sieve marks multiples: more cells than the run
// loop keeps in binary, so held values give way to each other, then read
// back (k ADD LOAD) and summed into a cell. Every cell of the region compared.
TEST_F(FastLoop, StridedStoresAndLoadsLeaveTheSameCells) {
    // [j]: cell j + 3 takes j, for j = 5000, 5037, ... below 80000; then
    // [sum j]: sum of cells j + 3 over the same j, kept in cell 20. So many
    // cells share the loop's entries for the cells it holds in binary; the
    // TFloat row holds floats in them.
    struct Row {
        const char* name;
        const char* program;
        bool integer;  // cell 20 holds the exact sum
    };
    const Row rows[] = {
        {"integers",
         "5000 DUP 80000 LT 15 JMPIFN DUP DUP 3 ADD STORE 37 ADD 1 JMP "                 // 0..14
         "POP 0 5000 DUP 80000 LT 34 JMPIFN DUP 3 ADD LOAD ROT ADD SWAP 37 ADD 18 JMP "  // 15..33
         "POP 20 STORE",                                                                 // 34..36
         true},
        {"floats",
         "5000 DUP 80000 LT 17 JMPIFN DUP DUP TOFLT SWAP 3 ADD STORE 37 ADD 1 JMP "            // 0..16
         "POP 0 TOFLT 5000 DUP 80000 LT 37 JMPIFN DUP 3 ADD LOAD ROT ADD SWAP 37 ADD 21 JMP "  // 17..36
         "POP 20 STORE",                                                                       // 37..39
         false},
    };
    for (const Row& row : rows) {
        const Case c{row.name, {}, row.program, false, 5, {4990, 75100}};
        const Snapshot fast = run(c, true);
        const Snapshot slow = run(c, false);
        EXPECT_EQ(fast.printed, slow.printed) << row.name;
        EXPECT_EQ(differing_cubes(fast.cells, slow.cells), 0) << row.name;
        EXPECT_EQ(differing_cubes(fast.slots, slow.slots), 0) << row.name;
        EXPECT_EQ(fast.sp, slow.sp) << row.name;
        EXPECT_EQ(fast.steps, slow.steps) << row.name;
        EXPECT_EQ(mem_at(5003)->type, row.integer ? 1 : 2) << row.name;
        int64_t sum = 0;
        for (int64_t j = 5000; j < 80000; j += 37) sum += j;
        if (row.integer) EXPECT_EQ(cube_to_int(mem_at(20)), static_cast<int32_t>(sum));
        else EXPECT_NEAR(tfloat_to_double(mem_at(20)), static_cast<double>(sum), 1e-6 * static_cast<double>(sum));
    }
}

// A full return stack: CALL reports and still jumps, in both loops.
TEST_F(FastLoop, CallOnAFullReturnStack) {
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
