// Growing strings in place: STR_CAT onto the newest string shares its bytes
// instead of copying them. Every program here runs twice, once on the plain
// road (every join copies, the collector rescans all roots) and once on the
// fast one; handles, stack, cells, pool counters, collections and output must
// come out the same.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/strpool.h"
#include "tests/support/test_seed.h"
#include "tests/vm/vm_fixture.h"
#include "vm/isa/opcode_names.h"

namespace {

constexpr int32_t kBigCell = 150;         // holds a 65535-byte string
constexpr int32_t kLowCell = 100;         // low cells 100..119 are scratch roots
constexpr int32_t kHighCell = 143950000;  // heap-side roots
constexpr int32_t kTextBase = 20000;      // cells the big string is made from

// One step: push an integer (`push` set) or run an opcode.
struct Step {
    bool push;
    int32_t v;
};

// What the two roads must agree on after every step.
struct Trace {
    int32_t sp, top, count, pool_ptr;
    int64_t runs;
    bool operator==(const Trace&) const = default;
};

struct Outcome {
    std::vector<Trace> trace;
    std::vector<int32_t> stack, cells;
    std::vector<std::string> strings;  // bytes of every live string
    std::vector<uint32_t> offsets;     // where each string would lie, copied
    std::vector<bool> one_byte;        // what the pool knows of each string's characters
    int32_t count = 0, pool_ptr = 0, pool_size = 0, protect = 0;
    int64_t runs = 0, freed = 0;
    std::string out;
};

class StrGrow : public VmFixture {
protected:
    void TearDown() override {
        str_use_reference_road(false);
        VmFixture::TearDown();
    }

    static void fill_text_cells() {
        for (int32_t i = 0; i < 65535; ++i) {
            Cube c;
            int_to_cube(&c, 'a' + (i * 7) % 26);
            memory[kTextBase + i] = c;
        }
    }

    // Runs steps from a fresh machine on one road.
    Outcome run(const std::vector<Step>& steps, bool reference) {
        core_test_reset();
        mem_init();
        reset_run_state();
        str_use_reference_road(reference);
        fill_text_cells();
        Outcome o;
        testing::internal::CaptureStdout();
        for (const Step& s : steps) {
            if (s.push) push_int(s.v);
            else exec_opcode(s.v);
            o.trace.push_back({sp, sp > 0 ? cube_to_int(&stack[sp - 1]) : 0, str_count, str_pool_ptr, gc_runs});
        }
        o.out = testing::internal::GetCapturedStdout();
        o.stack = stack_ints();
        for (int32_t a = kLowCell; a < kLowCell + 20; ++a) o.cells.push_back(cube_to_int(memory + a));
        for (int32_t a = kHighCell; a < kHighCell + 20; ++a) o.cells.push_back(cube_to_int(memory + a));
        o.cells.push_back(cube_to_int(memory + kBigCell));
        for (int32_t i = 0; i < str_count; ++i) {
            const int32_t h = STR_HANDLE_BASE + i;
            const std::string bytes(str_data(h), static_cast<size_t>(str_len(h)));
            // The C string of every handle ends right after its own bytes.
            const char* c = str_ptr(h);
            EXPECT_EQ(std::memcmp(c, bytes.data(), bytes.size()), 0) << i;
            EXPECT_EQ(c[bytes.size()], '\0') << i;
            o.strings.push_back(bytes);
            o.offsets.push_back(str_counted_offset(i));
            o.one_byte.push_back(str_one_byte_chars(h));
        }
        // The newest string's bytes end where they lie, so growing it hands
        // out no copy.
        if (str_count > 0) {
            const int32_t newest = STR_HANDLE_BASE + str_count - 1;
            EXPECT_EQ(str_data(newest)[str_len(newest)], '\0');
        }
        o.count = str_count;
        o.pool_ptr = str_pool_ptr;
        o.pool_size = str_pool_size;
        o.protect = str_protect_count;
        o.runs = gc_runs;
        o.freed = gc_freed;
        return o;
    }

    void expect_same_both_roads(const std::vector<Step>& steps) {
        const Outcome ref = run(steps, true);
        const Outcome fast = run(steps, false);
        ASSERT_EQ(ref.trace.size(), fast.trace.size());
        for (size_t k = 0; k < ref.trace.size(); ++k)
            ASSERT_TRUE(ref.trace[k] == fast.trace[k]) << "first difference after step " << k;
        EXPECT_EQ(ref.stack, fast.stack);
        EXPECT_EQ(ref.cells, fast.cells);
        EXPECT_EQ(ref.strings, fast.strings);
        EXPECT_EQ(ref.offsets, fast.offsets);
        EXPECT_EQ(ref.one_byte, fast.one_byte);
        EXPECT_EQ(ref.count, fast.count);
        EXPECT_EQ(ref.pool_ptr, fast.pool_ptr);
        EXPECT_EQ(ref.pool_size, fast.pool_size);
        EXPECT_EQ(ref.protect, fast.protect);
        EXPECT_EQ(ref.runs, fast.runs);
        EXPECT_EQ(ref.freed, fast.freed);
        EXPECT_EQ(ref.out, fast.out);
        // Counted offsets are the running sums of the lengths plus NULs.
        uint32_t at = 0;
        for (size_t i = 0; i < fast.strings.size(); ++i) {
            EXPECT_EQ(fast.offsets[i], at) << i;
            at += static_cast<uint32_t>(fast.strings[i].size()) + 1;
        }
        EXPECT_EQ(static_cast<uint32_t>(fast.pool_ptr), at);
    }

    // A program's common start, then each case's tail: the stack and output
    // it leaves, the same on both roads.
    struct TailCase {
        const char* name;
        std::vector<Step> tail;
        std::vector<int32_t> stack;
        std::string out;
    };
    void expect_tails(const std::vector<Step>& made, const std::vector<TailCase>& cases) {
        for (const TailCase& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<Step> s = made;
            s.insert(s.end(), c.tail.begin(), c.tail.end());
            const Outcome fast = run(s, false);
            EXPECT_EQ(fast.stack, c.stack);
            EXPECT_EQ(fast.out, c.out);
            expect_same_both_roads(s);
        }
    }

    // A program per row: the stack it leaves (not checked when empty) and
    // the collections it runs, and the same on both roads.
    struct ProgramRow {
        const char* name;
        std::vector<Step> steps;
        std::vector<int32_t> stack;
        int64_t runs;
    };
    void expect_rows(const std::vector<ProgramRow>& rows) {
        for (const ProgramRow& row : rows) {
            SCOPED_TRACE(row.name);
            const Outcome fast = run(row.steps, false);
            if (!row.stack.empty()) {
                EXPECT_EQ(fast.stack, row.stack);
            }
            EXPECT_EQ(fast.runs, row.runs);
            expect_same_both_roads(row.steps);
        }
    }
};

Step P(int32_t v) { return {true, v}; }
Step O(int32_t op) { return {false, op}; }

std::vector<Step> grow_program(int32_t n) {
    std::vector<Step> s = {P(65), P(66), O(OP_STR_CAT), P(n)};
    for (int32_t i = 0; i < n; ++i) {
        s.insert(s.end(), {O(OP_SWAP), P(67), O(OP_STR_CAT), O(OP_SWAP)});
    }
    s.push_back(O(OP_POP));
    s.push_back(O(OP_STR_LEN));
    return s;
}

// The benchmark's loop, long enough for the pool to fill several times by
// count although the bytes really written stay small.
TEST_F(StrGrow, GrowingOneStringCollectsAsWhenCopied) {
    const Outcome fast = run(grow_program(20000), false);
    EXPECT_EQ(fast.stack, std::vector<int32_t>{20002});
    EXPECT_GE(fast.runs, 5);
    expect_same_both_roads(grow_program(20000));
}

// Older handles of a grown string keep their own text: as C strings, through
// a collection that keeps some of them, and after a rewind into the middle.
TEST_F(StrGrow, PrefixHandlesReadTheirOwnText) {
    // Made first: h0 "AB", grown in place to h1 "ABC" and h2 "ABCD" (kept in
    // cells 100..102), then h3 "B" and h4 "C" on their own.
    const int32_t h0 = STR_HANDLE_BASE, h1 = h0 + 1, h3 = h0 + 3, h4 = h0 + 4;
    const std::vector<Step> made = {P(65),       P(66),         O(OP_STR_CAT), O(OP_DUP),       P(kLowCell),
                                    O(OP_STORE), P(67),         O(OP_STR_CAT), O(OP_DUP),       P(kLowCell + 1),
                                    O(OP_STORE), P(68),         O(OP_STR_CAT), P(kLowCell + 2), O(OP_STORE),
                                    P(66),       P(-1),         O(OP_STR_CAT), O(OP_POP),       P(67),
                                    P(-1),       O(OP_STR_CAT), O(OP_POP)};
    const std::vector<TailCase> cases = {
        {"FindStopsAtEachPrefixEnd",
         {P(h0), P(h4), O(OP_STR_FIND), P(h1), P(h4), O(OP_STR_FIND), P(h0), P(h3), O(OP_STR_FIND)},
         {-1, 2, 1},
         ""},
        {"CollectDropsTheMiddle",
         {P(0), P(kLowCell + 1), O(OP_STORE), O(OP_STR_GC), P(kLowCell), O(OP_LOAD), O(OP_STR_LEN), P(kLowCell + 2),
          O(OP_LOAD), O(OP_STR_LEN)},
         {2, 4},
         ""},
        {"CollectKeepsOnlyTheShortest",
         {P(0), P(kLowCell + 1), O(OP_STORE), P(0), P(kLowCell + 2), O(OP_STORE), O(OP_STR_GC), P(h0), O(OP_STR_PRINT),
          P(h0), P(65), O(OP_STR_CAT), O(OP_STR_PRINT)},
         {},
         "AB\nABA\n"},
        {"RewindIntoTheChainThenGrowAgain",
         {P(h1), O(OP_STR_REWIND), P(h0), P(88), O(OP_STR_CAT), O(OP_DUP), O(OP_STR_PRINT), P(h0), O(OP_STR_PRINT)},
         {h1},
         "ABX\nAB\n"},
        // A copy made for h1 must not outlive the rewind that renames h1.
        {"CopyForgottenAtRewind",
         {P(h1), P(h4), O(OP_STR_FIND), P(h1), O(OP_STR_REWIND), P(h0), P(88), O(OP_STR_CAT), P(89), O(OP_STR_CAT),
          O(OP_POP), P(h1), O(OP_STR_PRINT)},
         {2},
         "ABX\n"},
    };
    expect_tails(made, cases);
}

// A number's text made right after the line and joined onto it: the line
// is not copied, and the text reads its own bytes inside the joined line's.
// Kept in a cell through a collection, dropped, read after the line grew
// over its end, and rewound to between the two: the same handles, bytes,
// counts and output as when every join copies.
TEST_F(StrGrow, TextJoinedOntoTheStringBeforeItAgreesWithCopyingRoad) {
    // h0 "" grown to h1 "K"; h2 "12" (kept in cell 100) joined into h3
    // "K12" (kept in cell 101), grown to h4 "K12="; h5 "-345" joined into h6.
    const int32_t h0 = STR_HANDLE_BASE, h1 = h0 + 1, h2 = h0 + 2, h3 = h0 + 3, h5 = h0 + 5, h6 = h0 + 6;
    const std::vector<Step> made = {P(0),          P(0),        O(OP_STR_NEW),   P(75),        O(OP_STR_CAT),
                                    P(12),         O(OP_TOSTR), O(OP_DUP),       P(kLowCell),  O(OP_STORE),
                                    O(OP_STR_CAT), O(OP_DUP),   P(kLowCell + 1), O(OP_STORE),  P(61),
                                    O(OP_STR_CAT), P(-345),     O(OP_TOSTR),     O(OP_STR_CAT)};
    const std::vector<Step> print_cells = {P(kLowCell),     O(OP_LOAD), O(OP_STR_PRINT),
                                           P(kLowCell + 1), O(OP_LOAD), O(OP_STR_PRINT)};
    // A tail, then the two kept cells printed.
    auto then_cells = [&](std::vector<Step> tail) {
        tail.insert(tail.end(), print_cells.begin(), print_cells.end());
        return tail;
    };
    const std::vector<TailCase> cases = {
        {"ReadInPlace",
         {O(OP_DUP), O(OP_STR_PRINT), P(h2), O(OP_STR_PRINT), P(h5), O(OP_STR_LEN), P(h6), P(h5), O(OP_STR_FIND), P(h3),
          P(h2), O(OP_STR_FIND), P(h2), P(49), P(50), O(OP_STR_CAT), O(OP_STR_CMP)},
         {h6, 4, 4, 1, 0},
         "K12=-345\n12\n"},
        {"TextKeptThroughCollection",
         then_cells({O(OP_STR_GC), O(OP_DUP), O(OP_STR_PRINT)}),
         {h0 + 2},
         "K12=-345\n12\nK12\n"},
        {"TextDroppedBeforeCollection",
         {P(0), P(kLowCell), O(OP_STORE), O(OP_STR_GC), O(OP_DUP), O(OP_STR_PRINT), P(kLowCell + 1), O(OP_LOAD),
          O(OP_STR_PRINT)},
         {h0 + 1},
         "K12=-345\nK12\n"},
        {"EverythingKeptThroughCollection",
         then_cells(
             {O(OP_STR_PROTECT), O(OP_STR_GC), P(h5), O(OP_STR_PRINT), P(h1), P(h2), O(OP_STR_CAT), O(OP_STR_PRINT)}),
         {h6},
         "-345\nK12\n12\nK12\n"},
        {"RewoundBetweenTheTextAndTheJoin",
         then_cells({O(OP_POP), P(h3), O(OP_STR_REWIND), P(h2), O(OP_STR_PRINT), P(h1), O(OP_STR_PRINT), P(h1), P(h2),
                     O(OP_STR_CAT), P(58), O(OP_STR_CAT), O(OP_STR_GC), O(OP_STR_PRINT)}),
         {},
         "12\nK\nK12:\n12\nK12\n"},
        // The text, the newest again, grown in place, then collected with the
        // line before it while the text itself is dropped.
        {"RewoundToTheTextThenTheTextGrown",
         {O(OP_POP), P(0), P(kLowCell), O(OP_STORE), P(h3), O(OP_STR_REWIND), P(h1), P(h2), P(120), O(OP_STR_CAT),
          O(OP_STR_GC), O(OP_STR_PRINT), O(OP_STR_PRINT), P(kLowCell + 1), O(OP_LOAD), O(OP_STR_PRINT)},
         {},
         "12x\nK\n12x\n"},
    };
    expect_tails(made, cases);
}

// Lines of "k" key "=" value ";" pairs, each number's text made just before
// it is joined on; some texts and lines kept in cells, collections between
// lines: the same handles, bytes, counts and output as when every join copies.
TEST_F(StrGrow, LinesOfNumberTextsCollectAsWhenCopied) {
    std::vector<Step> s;
    for (int32_t line = 0; line < 60; ++line) {
        s.insert(s.end(), {P(0), P(0), O(OP_STR_NEW)});
        for (int32_t pair = 0; pair < 20; ++pair) {
            const int32_t k = line * 20 + pair;
            s.insert(s.end(), {P(107), O(OP_STR_CAT), P(k % 100), O(OP_TOSTR)});
            if (k % 7 == 0) s.insert(s.end(), {O(OP_DUP), P(kLowCell + k % 20), O(OP_STORE)});
            s.insert(s.end(), {O(OP_STR_CAT), P(61), O(OP_STR_CAT), P(k * 37 % 1000 - 500), O(OP_TOSTR)});
            if (k % 11 == 0) s.insert(s.end(), {O(OP_DUP), P(kHighCell + k % 20), O(OP_STORE)});
            s.insert(s.end(), {O(OP_STR_CAT), P(59), O(OP_STR_CAT)});
        }
        s.insert(s.end(), {P(kLowCell + line % 20), O(OP_STORE)});
        if (line % 9 == 4) s.push_back(O(OP_STR_GC));
    }
    for (int32_t c = 0; c < 20; ++c) s.insert(s.end(), {P(kLowCell + c), O(OP_LOAD), O(OP_STR_PRINT)});
    const Outcome fast = run(s, false);
    EXPECT_GE(fast.runs, 6);
    expect_same_both_roads(s);
}

// Random string programs: joins onto the newest string and onto older ones,
// big joins that fill the pool by count, collections, marks and rewinds,
// protection, roots in low and heap cells, and every reader of bytes.
TEST_F(StrGrow, RandomProgramsAgreeWithCopyingRoad) {
    for (uint32_t round = 1; round <= 12; ++round) {
        const TestSeed seed(round);
        std::mt19937 rng(seed.value);
        auto pick = [&](int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
        std::vector<Step> s = {P(65535), P(kTextBase), O(OP_STR_NEW), P(kBigCell), O(OP_STORE)};
        for (int k = 0; k < 2500; ++k) {
            switch (pick(22)) {
                case 0:
                case 1:
                case 2:
                case 3:  // grow whatever is on top by a byte or a code point
                    s.push_back(P(pick(3) == 0 ? 0xAC00 + pick(100) : pick(256)));
                    s.push_back(O(OP_STR_CAT));
                    break;
                case 4:  // by the big string: fills the pool by count
                    s.insert(s.end(), {P(kBigCell), O(OP_LOAD), O(OP_STR_CAT)});
                    break;
                case 5:  // a fresh short string
                    s.insert(s.end(), {P(97 + pick(26)), P(pick(2) ? 98 : -1), O(OP_STR_CAT)});
                    break;
                case 6:  // some live handle, often the newest
                    s.push_back(P(STR_HANDLE_BASE + (pick(2) ? 0 : pick(64))));
                    break;
                case 7: s.push_back(O(OP_DUP)); break;
                case 8: s.push_back(O(OP_SWAP)); break;
                case 9: s.push_back(O(OP_OVER)); break;
                case 10: s.push_back(O(OP_POP)); break;
                case 11:  // keep the top in a low or heap cell
                    s.push_back(O(OP_DUP));
                    s.push_back(P(pick(2) ? kLowCell + pick(20) : kHighCell + pick(20)));
                    s.push_back(O(OP_STORE));
                    break;
                case 12: s.insert(s.end(), {P(kLowCell + pick(20)), O(OP_LOAD)}); break;
                case 13: s.push_back(O(pick(4) == 0 ? OP_STR_GC : OP_STR_MARK)); break;
                case 14: s.push_back(O(pick(3) == 0 ? OP_STR_REWIND : OP_STR_PROTECT)); break;
                case 15: s.insert(s.end(), {O(OP_OVER), O(OP_OVER), O(pick(2) ? OP_STR_FIND : OP_STR_CONTAINS)}); break;
                case 16: s.insert(s.end(), {O(OP_OVER), O(OP_OVER), O(OP_STR_CMP)}); break;
                case 17: s.insert(s.end(), {O(OP_DUP), O(OP_STR_PRINT), O(OP_DUP), O(OP_STR_LEN)}); break;
                case 18: s.insert(s.end(), {O(OP_DUP), P(pick(4)), P(pick(8)), O(OP_STR_SLICE)}); break;
                case 19: s.insert(s.end(), {O(OP_DUP), P(pick(6)), O(OP_STR_GETC), O(OP_OVER), O(OP_STR_LINES)}); break;
                case 20: s.insert(s.end(), {O(OP_DUP), O(OP_STR_CAT)}); break;   // a string onto itself
                default: s.insert(s.end(), {O(OP_OVER), O(OP_STR_CAT)}); break;  // two strings of the stack
            }
            // Keep the stack small so programs stay about strings.
            if (pick(8) == 0) s.insert(s.end(), {O(OP_SWAP), O(OP_POP)});
        }
        expect_same_both_roads(s);
        if (HasFailure()) break;
    }
}

// Lines built the way a program writes records: a key, a number's text, a
// separator, each joined onto the line, then the line cut back into short
// parts of every length up to past the words the pool copies them in, and
// the parts read back. Numbers at the edges of their text's length, joins of
// two codes, and the big string filling the pool by count so that strings are
// made right at its end. Both roads make the same handles, bytes and counts.
TEST_F(StrGrow, NumberTextsAndShortPartsAgreeWithCopyingRoad) {
    const int32_t numbers[] = {0, 7, -7, 99, -100, 65535, 2147483647, -2147483647 - 1, 123456789, -98765};
    for (uint32_t round = 1; round <= 6; ++round) {
        const TestSeed seed(round);
        std::mt19937 rng(seed.value);
        auto pick = [&](int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
        std::vector<Step> s = {P(65535),    P(kTextBase), O(OP_STR_NEW), P(kBigCell),
                               O(OP_STORE), P(0),         P(0),          O(OP_STR_NEW)};
        for (int k = 0; k < 3000; ++k) {
            switch (pick(10)) {
                case 0:
                case 1:  // a number's text onto the line
                    s.insert(s.end(), {P(numbers[pick(10)]), O(OP_TOSTR), O(OP_STR_CAT)});
                    break;
                case 2:  // a separator code, or two codes joined first
                    if (pick(2)) s.insert(s.end(), {P(pick(2) ? 61 : 0xD55C), O(OP_STR_CAT)});
                    else s.insert(s.end(), {P(97 + pick(26)), P(pick(2) ? 0xAC00 : 59), O(OP_STR_CAT), O(OP_STR_CAT)});
                    break;
                case 3:  // a short part of the line, read back as a number and as text
                    s.insert(s.end(),
                             {O(OP_DUP), P(pick(8)), P(pick(24)), O(OP_STR_SLICE), O(OP_DUP), O(OP_STR_LEN), O(OP_POP),
                              O(OP_DUP), O(OP_TOINT), O(OP_POP), P(kLowCell + pick(20)), O(OP_STORE)});
                    break;
                case 4:  // the line kept, or a fresh one begun
                    s.insert(s.end(),
                             {O(OP_DUP), P(pick(2) ? kLowCell + pick(20) : kHighCell + pick(20)), O(OP_STORE)});
                    if (pick(3) == 0) s.insert(s.end(), {O(OP_POP), P(0), P(0), O(OP_STR_NEW)});
                    break;
                case 5:  // the big string onto a number's text: fills the pool by count
                    s.insert(s.end(),
                             {P(numbers[pick(10)]), O(OP_TOSTR), P(kBigCell), O(OP_LOAD), O(OP_STR_CAT), O(OP_POP)});
                    break;
                case 6: s.insert(s.end(), {O(OP_DUP), O(OP_STR_PRINT)}); break;
                case 7: s.push_back(O(pick(4) == 0 ? OP_STR_GC : OP_STR_MARK)); break;
                case 8:
                    if (pick(4) == 0) s.push_back(O(OP_STR_REWIND));
                    else s.insert(s.end(), {P(kLowCell + pick(20)), O(OP_LOAD), O(OP_STR_CAT)});
                    break;
                default: s.insert(s.end(), {O(OP_DUP), P(pick(3)), P(pick(3) + 14), O(OP_STR_SLICE), O(OP_STR_CAT)});
            }
            if (pick(12) == 0) s.insert(s.end(), {O(OP_SWAP), O(OP_POP)});
        }
        expect_same_both_roads(s);
        if (HasFailure()) break;
    }
}

// The newest string grown by live strings of the lengths about the few
// bytes the pool adds in place without a call, by the empty string and by a
// code of two bytes, in turns: the same handles, bytes, counts and
// characters as when every join copies.
TEST_F(StrGrow, NewestGrownByPartsOfEveryLengthAgreeWithCopyingRoad) {
    const int32_t lengths[] = {0, 1, 7, 8, 15, 16, 17, 40};
    std::vector<Step> s;
    int32_t chars = 2;
    for (int32_t k = 0; k < 8; ++k)
        s.insert(s.end(), {P(lengths[k]), P(kTextBase + k), O(OP_STR_NEW), P(kLowCell + k), O(OP_STORE)});
    s.insert(s.end(), {P(65), P(66), O(OP_STR_CAT)});
    for (int32_t round = 0; round < 3; ++round) {
        for (int32_t k = 0; k < 8; ++k) {
            s.insert(s.end(), {P(kLowCell + k), O(OP_LOAD), O(OP_STR_CAT)});
            chars += lengths[k];
        }
        s.insert(s.end(), {P(0xAC00 + round), O(OP_STR_CAT)});
        chars += 1;
    }
    s.insert(s.end(), {O(OP_DUP), O(OP_STR_PRINT), O(OP_STR_LEN)});
    const Outcome fast = run(s, false);
    EXPECT_EQ(fast.stack, std::vector<int32_t>{chars});
    expect_same_both_roads(s);
}

// Past the 90% count the pool warns once; the strings made after it still
// grow in place, and the collection at the limit of live handles comes as
// when every join copies.
TEST_F(StrGrow, GrowingPastTheHandleWarningCollectsAsWhenCopied) {
    // Short words of nine strings each, one letter in them Hangul, each
    // counted; every 1000th kept in a cell.
    std::vector<Step> steps;
    for (int32_t w = 0; w < 56000; ++w) {
        steps.insert(steps.end(), {P(0), P(0), O(OP_STR_NEW)});
        for (int32_t c = 0; c < 8; ++c)
            steps.insert(steps.end(), {P(c == 5 ? 0xAC00 + w % 50 : 97 + (w + c) % 26), O(OP_STR_CAT)});
        steps.insert(steps.end(), {O(OP_DUP), O(OP_STR_LEN), O(OP_POP)});
        if (w % 1000 == 0) steps.insert(steps.end(), {P(kLowCell + w / 1000 % 20), O(OP_STORE)});
        else steps.push_back(O(OP_POP));
    }
    steps.insert(steps.end(), {P(kLowCell + 3), O(OP_LOAD), O(OP_STR_LEN)});
    const Outcome fast = run(steps, false);
    EXPECT_EQ(fast.stack, std::vector<int32_t>{8});
    EXPECT_EQ(fast.runs, 1);
    expect_same_both_roads(steps);
}

// A code joined onto a string, one row each: onto the newest (grown in
// place), onto an older string (copied), bytes 0x80..0xBF (characters of
// their own), a lead byte and its follower, a NUL, two codes, the longest
// join and one past it, a text joined onto the line before it and then
// grown, and a join that has to collect first (the pool filled to a few
// hundred bytes short). Each leaves the stack given, and handles, bytes,
// counters and collections as when every join copies.
TEST_F(StrGrow, CodesJoinedOntoStringsAgreeWithCopyingRoad) {
    auto word = [](std::initializer_list<int32_t> codes) {
        std::vector<Step> s = {P(0), P(0), O(OP_STR_NEW)};
        for (const int32_t c : codes) s.insert(s.end(), {P(c), O(OP_STR_CAT)});
        return s;
    };
    auto then = [](std::vector<Step> s, const std::vector<Step>& more) {
        s.insert(s.end(), more.begin(), more.end());
        return s;
    };
    const std::vector<Step> len_and_char = {O(OP_DUP), O(OP_STR_LEN), O(OP_SWAP), P(1), O(OP_STR_GETC)};
    std::vector<Step> collecting;
    collecting.insert(collecting.end(), {P(65535), P(kTextBase), O(OP_STR_NEW), P(kLowCell + 5), O(OP_STORE)});
    for (int32_t k = 1; k < 511; ++k)
        collecting.insert(collecting.end(), {P(65535), P(kTextBase), O(OP_STR_NEW), O(OP_POP)});
    std::vector<int32_t> letters;
    for (int32_t k = 0; k < 400; ++k) letters.push_back(97 + k % 26);
    collecting.insert(collecting.end(), {P(0), P(0), O(OP_STR_NEW)});
    for (const int32_t c : letters) collecting.insert(collecting.end(), {P(c), O(OP_STR_CAT)});
    collecting.insert(collecting.end(), {O(OP_DUP), O(OP_STR_LEN), O(OP_SWAP), P(399), O(OP_STR_GETC), P(kLowCell + 5),
                                         O(OP_LOAD), O(OP_STR_LEN)});
    const std::vector<ProgramRow> rows = {
        {"letters onto the newest",
         then(word({97, 98, 99}), {O(OP_DUP), O(OP_STR_LEN), O(OP_SWAP), P(2), O(OP_STR_GETC)}),
         {3, 99},
         0},
        {"a letter onto an older string",
         then(then(word({97}), {P(kLowCell), O(OP_STORE)}),
              {P(0), P(0), O(OP_STR_NEW), P(120), O(OP_STR_CAT), O(OP_POP), P(kLowCell), O(OP_LOAD), P(98),
               O(OP_STR_CAT), O(OP_DUP), O(OP_STR_LEN), O(OP_SWAP), P(1), O(OP_STR_GETC)}),
         {2, 98},
         0},
        {"bytes 0x80 to 0xBF", then(word({0x80, 0xBF, 97}), len_and_char), {3, 0xBF}, 0},
        {"a lead byte and its follower", then(word({97, 0xC3, 0xA9}), len_and_char), {2, 0xE9}, 0},
        {"a lead byte alone",
         then(word({0xFF, 97}), {O(OP_DUP), O(OP_STR_LEN), O(OP_SWAP), P(0), O(OP_STR_GETC)}),
         {},
         0},
        {"a NUL byte",
         then(word({97, 0, 98}), {O(OP_DUP), O(OP_STR_LEN), O(OP_SWAP), P(2), O(OP_STR_GETC)}),
         {3, 98},
         0},
        {"two codes",
         {P(65), P(66), O(OP_STR_CAT), O(OP_DUP), O(OP_STR_LEN), O(OP_SWAP), P(1), O(OP_STR_GETC)},
         {2, 66},
         0},
        {"two codes, one a lead byte",
         {P(0xC3), P(0xA9), O(OP_STR_CAT), O(OP_STR_LEN), P(0x80), P(0xC0), O(OP_STR_CAT), O(OP_STR_LEN)},
         {1, 2},
         0},
        {"the longest join and one past it",
         {P(65535), P(kTextBase), O(OP_STR_NEW), O(OP_DUP), O(OP_STR_CAT), P(97), O(OP_STR_CAT), O(OP_DUP),
          O(OP_STR_LEN), O(OP_SWAP), P(98), O(OP_STR_CAT)},
         {131071, -1},
         0},
        {"a text joined onto the line, then grown, and the text grown",
         then(word({107, 61}),
              {P(42), O(OP_TOSTR), O(OP_DUP), P(kLowCell + 1), O(OP_STORE), O(OP_STR_CAT), P(59), O(OP_STR_CAT),
               P(kLowCell + 1), O(OP_LOAD), P(33), O(OP_STR_CAT), O(OP_STR_LEN), O(OP_SWAP), O(OP_STR_LEN)}),
         {3, 5},
         0},
        {"a join that collects first", collecting, {400, 97 + 399 % 26, 65535}, 1},
    };
    expect_rows(rows);
}

// A short live string joined onto a string, one row each: the newest joined
// to itself, a text with a lead byte onto a word of one-byte characters,
// texts of 9, 16 and 17 bytes (the last past the two-word copy), onto an
// older string, and onto the newest with fewer than 16 bytes of the pool
// left (the two-word copy does not fit; the join after it collects).
TEST_F(StrGrow, ShortStringsJoinedOntoStringsAgreeWithCopyingRoad) {
    auto made = [](int32_t len, int32_t cell) {
        return std::vector<Step>{P(len), P(kTextBase + len), O(OP_STR_NEW), P(cell), O(OP_STORE)};
    };
    auto join_cell = [](int32_t cell) { return std::vector<Step>{P(cell), O(OP_LOAD), O(OP_STR_CAT)}; };
    auto cat = [](std::vector<std::vector<Step>> parts) {
        std::vector<Step> s;
        for (const auto& p : parts) s.insert(s.end(), p.begin(), p.end());
        return s;
    };
    const std::vector<Step> word = {P(0), P(0), O(OP_STR_NEW), P(97), O(OP_STR_CAT)};
    const std::vector<Step> len = {O(OP_DUP), O(OP_STR_LEN), O(OP_SWAP)};
    std::vector<Step> near_end = {P(97), P(98), O(OP_STR_CAT), P(kLowCell + 2), O(OP_STORE)};
    for (int32_t k = 0; k < 511; ++k)
        near_end.insert(near_end.end(), {P(65535), P(kTextBase), O(OP_STR_NEW), O(OP_POP)});
    near_end.insert(near_end.end(), {P(65522), P(kTextBase), O(OP_STR_NEW), O(OP_POP), P(0), P(0), O(OP_STR_NEW)});
    for (int32_t k = 0; k < 3; ++k) near_end.insert(near_end.end(), {P(kLowCell + 2), O(OP_LOAD), O(OP_STR_CAT)});
    near_end.push_back(O(OP_STR_LEN));
    const std::vector<ProgramRow> rows = {
        {"the newest joined to itself",
         cat({word, {P(98), O(OP_STR_CAT), O(OP_DUP), O(OP_STR_CAT), O(OP_STR_LEN)}}),
         {4},
         0},
        {"a lead byte onto one-byte characters",
         cat({{P(0xC3), P(0xA9), O(OP_STR_CAT), P(kLowCell), O(OP_STORE)},
              word,
              join_cell(kLowCell),
              join_cell(kLowCell),
              {O(OP_DUP), O(OP_STR_LEN), O(OP_SWAP), P(2), O(OP_STR_GETC)}}),
         {3, 0xE9},
         0},
        {"9, 16 and 17 bytes",
         cat({made(9, kLowCell),
              made(16, kLowCell + 1),
              made(17, kLowCell + 2),
              word,
              join_cell(kLowCell),
              len,
              join_cell(kLowCell + 1),
              len,
              join_cell(kLowCell + 2),
              {O(OP_STR_LEN)}}),
         {10, 26, 43},
         0},
        {"onto an older string",
         cat({made(7, kLowCell),
              word,
              {P(kLowCell + 1), O(OP_STORE)},
              word,
              {O(OP_POP)},
              {P(kLowCell + 1), O(OP_LOAD)},
              join_cell(kLowCell),
              {O(OP_STR_LEN)}}),
         {8},
         0},
        {"onto the newest near the pool's end", near_end, {6}, 1},
    };
    expect_rows(rows);
}

}  // namespace
