// Layout queries, functional forms, argument forms, COMPREHENSION and EVAL.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/vm/system/system_rows.h"
#include "vm/engine/interp.h"
#include "vm/isa/isa.h"
#include "vm/runtime/vm_state.h"

namespace {

constexpr int32_t H = HEAP_START;
std::string num(int64_t v) { return std::to_string(v); }

int32_t opnum(const char* name) {
    for (const OpcodeInfo& info : OPCODE_TABLE)
        if (std::strcmp(info.en, name) == 0) return info.op;
    ADD_FAILURE() << "no opcode " << name;
    return 0;
}

class SystemLayout : public testing::TestWithParam<SysRow> {};
TEST_P(SystemLayout, Answers) { expect_row(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    System, SystemLayout,
    testing::Values(
        SysRow{"Sizeof", {5, "SIZEOF", 1, "SIZEOF", 0, "SIZEOF", -1, "SIZEOF"}, {"27", "24", "0", "162"}},
        SysRow{"Alignof", {-1, "ALIGNOF", 3, "ALIGNOF"}, {"14", "1"}},
        SysRow{"Offsetof", {100, 20, "OFFSETOF", 100, 13, "OFFSETOF", 100, -5, "OFFSETOF"}, {"100", "113", "95"}},
        // base - i below 0 reads the base cell itself.
        SysRow{"SubscriptNegativeReadsBase",
               {3, 5, "SUBSCRIPT", 20010, 4, "SUBSCRIPT"},
               {"33", "66"},
               std::nullopt,
               "",
               "",
               {{3, 33}, {20006, 66}}},
        SysRow{"DropSecond", {1, 2, "EXTENSION", 3, 4, "NESTED_T", 5, 6, "NAMED_ARG"}, {"2", "4", "6"}},
        SysRow{"VarargsKwargsKeep", {5, "VARARGS", "KWARGS"}, {"5"}},
        SysRow{"DefaultValue", {-1, 9, "DEFAULT_V", 7, 9, "DEFAULT_V"}, {"9", "7"}},
        SysRow{
            "SpreadThreeCells", {3, 10, "SPREAD"}, {"10", "9", "8"}, std::nullopt, "", "", {{10, 10}, {9, 9}, {8, 8}}},
        SysRow{"SpreadSkipsInvalidCells", {7, 5, 1, "SPREAD"}, {"7", "1", "0"}, std::nullopt, "", "", {{1, 1}}},
        SysRow{"SpreadNothing", {7, 0, 10, "SPREAD", -3, 10, "SPREAD"}, {"7"}},
        SysRow{"ExtPropNonStringKey", {20020, 5, 77, "EXT_PROP"}, {"1"}, std::nullopt, "", "", {}, {{20020, 77}}},
        SysRow{"ExtPropOutsideMemory", {-3, 5, 77, "EXT_PROP"}, {"1"}, std::nullopt, "", "메모리 범위"},
        SysRow{"Curry",
               {1, 2, "CURRY", 3, 4, "COMPOSE_V2"},
               {num(H), num(H - 2)},
               std::nullopt,
               "",
               "",
               {},
               {{H, 1}, {H - 1, 2}, {H - 2, 3}, {H - 3, 4}}},
        SysRow{"Delegate", {1, 2, "DELEGATE"}, {num(H)}, std::nullopt, "", "", {}, {{H, 2}, {H - 1, 1}}},
        SysRow{"MultiImplTopFirst",
               {1, 2, 3, 3, "MULTI_IMPL", 0, "INTERFACE"},
               {num(H), num(H - 3)},
               std::nullopt,
               "",
               "",
               {},
               {{H, 3}, {H - 1, 2}, {H - 2, 1}}},
        SysRow{"MultiImplShortStack",
               {1, 5, "MULTI_IMPL", 0, "INTERFACE"},
               {num(H), num(H - 5)},
               std::nullopt,
               "",
               "",
               {},
               {{H, 1}}}),
    sys_row_name);

TEST(SystemLayoutStrings, ExtPropStringKeySelectsItsSlot) {
    ProgramSpec s({20020, Str("k"), "DUP", "STORE_SLOT0", 77, "EXT_PROP", "LOAD_SLOT0"});
    for (int32_t a = 20020; a > 20020 - 14; --a) s.read_cells.push_back(a);
    const ProgramResult r = run_program(s);
    ASSERT_EQ(r.stack.size(), 2u);
    EXPECT_EQ(r.ints()[0], 1);
    const int32_t slot = r.ints()[1] % 14;
    for (int32_t i = 0; i < 14; ++i) EXPECT_EQ(cube_to_int(&r.cells[i]), i == slot ? 77 : 0) << "slot " << i;
}

// ---- calls ------------------------------------------------------------------

// {a, b, OP, 99, HALT, 7, RET}: the body at 5 pushes 7 and returns after OP.
class SystemCalls : public testing::TestWithParam<SysRow> {};
TEST_P(SystemCalls, CallWhereSaid) { expect_row(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    System, SystemCalls,
    testing::Values(SysRow{"MonadMinusOneNoCall", {-1, 5, "MONAD", 99, "HALT", 7, "RET"}, {"-1", "99"}},
                    SysRow{"MonadCalls", {3, 5, "MONAD", 99, "HALT", 7, "RET"}, {"3", "7", "99"}},
                    SysRow{"Functor", {3, 5, "FUNCTOR", 99, "HALT", 7, "RET"}, {"3", "7", "99"}},
                    SysRow{"Applicative", {5, 3, "APPLICATIVE", 99, "HALT", 7, "RET"}, {"3", "7", "99"}},
                    SysRow{"PipeCalls", {3, 5, "PIPE", 99, "HALT", 7, "RET"}, {"3", "7", "99"}},
                    SysRow{"PipeZeroNoCall", {3, 0, "PIPE", 99, "HALT", 7, "RET"}, {"3", "99"}},
                    SysRow{"ScopeFn", {3, 5, "SCOPE_FN", 99, "HALT", 7, "RET"}, {"3", "7", "99"}},
                    SysRow{"LazyInitCallsWhenEmpty", {20000, 5, "LAZY_INIT", 99, "HALT", 7, "RET"}, {"7", "99"}},
                    SysRow{"LazyInitCached",
                           {20000, 5, "LAZY_INIT", 99, "HALT", 7, "RET"},
                           {"42", "99"},
                           std::nullopt,
                           "",
                           "",
                           {{20000, 42}}}),
    sys_row_name);

// ---- COMPREHENSION ----------------------------------------------------------

class SystemComprehension : public testing::TestWithParam<SysRow> {};
TEST_P(SystemComprehension, FiltersAndMaps) { expect_row(GetParam()); }

const std::vector<CellPreset> kElements = {{20000, 4}, {20001, -5}, {20002, 6}};

INSTANTIATE_TEST_SUITE_P(System, SystemComprehension,
                         testing::Values(SysRow{"FilterBarrierKeepsAll",
                                                {7, 20000, 3, opnum("BARRIER"), 0, "COMPREHENSION"},
                                                {"7", num(H), "3"},
                                                std::nullopt,
                                                "",
                                                "",
                                                kElements,
                                                {{H, 4}, {H - 1, -5}, {H - 2, 6}}},
                                         // Without a filter each element is stored once; the stack is as before.
                                         SysRow{"NoFilterStoresOnce",
                                                {7, 20000, 3, 0, 0, "COMPREHENSION", 0, "INTERFACE"},
                                                {"7", num(H), "3", num(H - 3)},
                                                std::nullopt,
                                                "",
                                                "",
                                                kElements,
                                                {{H, 4}, {H - 1, -5}, {H - 2, 6}}},
                                         SysRow{"MapOnly",
                                                {20000, 3, 0, opnum("INC"), "COMPREHENSION"},
                                                {num(H), "3"},
                                                std::nullopt,
                                                "",
                                                "",
                                                kElements,
                                                {{H, 5}, {H - 1, -4}, {H - 2, 7}}},
                                         SysRow{"FilterBySignThenNegate",
                                                {7, 20000, 3, opnum("SIGN"), opnum("NEG"), "COMPREHENSION"},
                                                {"7", num(H), "2"},
                                                std::nullopt,
                                                "",
                                                "",
                                                kElements,
                                                {{H, -4}, {H - 1, -6}}},
                                         SysRow{"NoElements",
                                                {7, 20000, 0, 0, 0, "COMPREHENSION", -1, 0, 0, 0, "COMPREHENSION"},
                                                {"7", num(H), "0", num(H), "0"}}),
                         sys_row_name);

// The heap gives out mid-way: the list stops at the first element that does
// not fit, one "[MAP]" line, and the stack is as before plus base and count.
TEST(SystemComprehensionHeap, StopsAtTheFirstElementThatDoesNotFit) {
    ProgramSpec s({H - MEM_COUNT_START - 2, "MULTI_IMPL", "POP", 7, 20000, 3, 0, 0, "COMPREHENSION"});
    s.cells = kElements;
    s.read_cells = {MEM_COUNT_START + 2, MEM_COUNT_START + 1};
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{7, MEM_COUNT_START + 2, 2}));
    EXPECT_EQ(cube_to_int(&r.cells[0]), 4);
    EXPECT_EQ(cube_to_int(&r.cells[1]), -5);
    EXPECT_NE(r.err.find("[MAP]"), std::string::npos);
}

// With the return stack full, each step's own entry is refused (reported) and
// the caller's entries stay: the RET after it returns to the caller's call.
//   0..7   push 16383 return entries (THREAD back to 0 while cell 0 counts down)
//   8      HALT (where the loop's entries would return)
//   10, 11 THREAD to 20, entry 12 filling the stack
//   12, 13 55 HALT
//   20..   the comprehension, then RET
TEST(SystemComprehensionReturnStack, CallersEntriesStayIntact) {
    std::vector<ProgItem> items{"LOAD_SLOT0", 10,    "JMPIFN", "LOAD_SLOT0", "DEC", "STORE_SLOT0", 0,     "THREAD",
                                "HALT",       "NOP", 20,       "THREAD",     55,    "HALT",        "NOP", "NOP",
                                "NOP",        "NOP", "NOP",    "NOP"};
    items.insert(items.end(), {7, 20000, 3, opnum("BARRIER"), 0, "COMPREHENSION", "RET"});
    ProgramSpec s(items);
    s.cells = kElements;
    s.cells.emplace_back(0, RSTACK_MAX - 1);
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{7, H, 3, 55}));
    EXPECT_NE(r.err.find("리턴스택 넘침"), std::string::npos);
}

// ---- EVAL -------------------------------------------------------------------

TEST(SystemEval, RunsAnOpcodeByNumber) {
    EXPECT_EQ(run_program({{1, 2, 5, "EVAL"}}).ints(), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(run_program({{6, 7, opnum("MUL"), "EVAL"}}).ints(), std::vector<int32_t>{42});
}

// A stack full of EVAL's own number: the nesting guard stops the chain with
// one diagnostic; nothing crashes and the rest of the stack is left.
TEST(SystemEval, SelfFeedingStopsAtTheDepthGuard) {
    ProgramSpec s;
    s.items.assign(STACK_MAX, ProgItem(opnum("EVAL")));
    s.items.push_back("EVAL");
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.stack.size(), static_cast<size_t>(STACK_MAX - (NESTED_EXEC_LIMIT + 1)));
    size_t reports = 0;
    for (size_t at = r.err.find("중첩 실행 한계"); at != std::string::npos; at = r.err.find("중첩 실행 한계", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << r.err;
}

// ---- the shared nesting guard ----------------------------------------------

size_t guard_reports(const std::string& err) {
    size_t n = 0;
    for (size_t at = err.find("중첩 실행 한계"); at != std::string::npos; at = err.find("중첩 실행 한계", at + 1)) ++n;
    return n;
}

// count copies of item, then the rest.
std::vector<ProgItem> repeated(size_t count, const ProgItem& item, std::vector<ProgItem> rest = {}) {
    std::vector<ProgItem> items(count, item);
    items.insert(items.end(), rest.begin(), rest.end());
    return items;
}

// A chain of EVALs fed by the stack reaches the guard after 257 entries.
constexpr size_t kChain = NESTED_EXEC_LIMIT + 1;

struct GuardRow {
    const char* name;
    std::vector<ProgItem> items;
    std::vector<CellPreset> cells;
    size_t reports;    // guard diagnostics printed
    size_t min_stack;  // entries the stopped runs must have left unconsumed
};
void PrintTo(const GuardRow& row, std::ostream* os) { *os << row.name; }

class NestingGuard : public testing::TestWithParam<GuardRow> {};

// A refused nested run stops every run enclosing it, so the program ends at
// once; the guard's diagnostic appears at most three times per program run.
TEST_P(NestingGuard, RefusalStopsTheEnclosingRuns) {
    ProgramSpec s(GetParam().items);
    s.cells = GetParam().cells;
    const ProgramResult r = run_program(s);
    EXPECT_EQ(guard_reports(r.err), GetParam().reports) << r.err.substr(0, 2000);
    EXPECT_GE(r.stack.size(), GetParam().min_stack);
}

INSTANTIATE_TEST_SUITE_P(
    System, NestingGuard,
    testing::Values(
        // ZIPWITH of subroutine 0 re-runs the program from its start, which
        // reaches ZIPWITH again: without the stop every level repeats its
        // elements and steps and the refusals never end.
        GuardRow{"ZipwithRerunningItsProgram", {"EXC_WRAP", "GC_HINT", "HASHMAP", "ZIPWITH"}, {}, 1, 0},
        GuardRow{"MacroFeedingItself", repeated(STACK_MAX, opnum("MACRO"), {"MACRO"}), {}, 1, STACK_MAX - kChain},
        // Three elements whose predicate EVAL starts a chain through the
        // stack: the first chain's refusal ends the selection.
        GuardRow{"SqlSelectPredicateChain",
                 repeated(3 * kChain, opnum("EVAL"), {20000, 3, opnum("EVAL"), "SQL_SELECT"}),
                 int_presets(20000, {opnum("EVAL"), opnum("EVAL"), opnum("EVAL")}), 1, 2 * kChain},
        GuardRow{"ComprehensionFilterChain",
                 repeated(3 * kChain, opnum("EVAL"), {20000, 3, opnum("EVAL"), 0, "COMPREHENSION"}),
                 int_presets(20000, {opnum("EVAL"), opnum("EVAL"), opnum("EVAL")}), 1, 2 * kChain},
        // Five top-level chains, each refused: three diagnostics only.
        GuardRow{"FiveRefusalsThreeLines", repeated(5 * kChain, opnum("EVAL"), repeated(5, "EVAL")), {}, 3, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
