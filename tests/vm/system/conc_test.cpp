// Cooperative threads, channels and promises.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vm/system/system_rows.h"

namespace {

// A body at index 5 pushes 7 and returns: programs of the shape
// {a, b, OP, 99, HALT, 7, RET} show whether OP entered it and resumed after.
std::vector<ProgItem> enters_body_at_5(ProgItem a, ProgItem b, ProgItem op) { return {a, b, op, 99, "HALT", 7, "RET"}; }

class SystemEnter : public testing::TestWithParam<SysRow> {};
TEST_P(SystemEnter, EntersLikeACall) { expect_row(GetParam()); }

INSTANTIATE_TEST_SUITE_P(System, SystemEnter,
                         testing::Values(SysRow{"Spawn", enters_body_at_5(1, 5, "SPAWN"), {"1", "5", "7", "99"}},
                                         SysRow{"Thread", enters_body_at_5(1, 5, "THREAD"), {"1", "7", "99"}}),
                         sys_row_name);

// ---- channels ---------------------------------------------------------------

std::vector<ProgItem> with_channel(int32_t capacity, const std::vector<ProgItem>& ops) {
    std::vector<ProgItem> items{capacity, "CHANNEL", "STORE_SLOT0"};
    items.insert(items.end(), ops.begin(), ops.end());
    return items;
}
std::vector<ProgItem> send(int32_t v) { return {"LOAD_SLOT0", v, "CH_SEND"}; }
std::vector<ProgItem> recv() { return {"LOAD_SLOT0", "CH_RECV"}; }
std::vector<ProgItem> cat(std::initializer_list<std::vector<ProgItem>> parts) {
    std::vector<ProgItem> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(SystemChannel, DefaultCapacityIsSixteen) {
    std::vector<ProgItem> ops;
    for (int i = 1; i <= 17; ++i) ops = cat({ops, send(i * 10)});
    ops = cat({ops, recv()});
    const ProgramResult r = run_program(with_channel(0, ops));
    std::vector<int32_t> expected(16, 1);
    expected.push_back(-1);
    expected.push_back(10);
    EXPECT_EQ(r.ints(), expected);
    EXPECT_EQ(r.err, "");
}

class SystemChannelRows : public testing::TestWithParam<SysRow> {};
TEST_P(SystemChannelRows, QueuesInOrder) { expect_row(GetParam()); }

constexpr int32_t B = HEAP_START;

INSTANTIATE_TEST_SUITE_P(
    System, SystemChannelRows,
    testing::Values(SysRow{"RecvOnFreshChannel", with_channel(4, recv()), {"-1"}},
                    // Three slots; the indexes wrap twice while values keep their order.
                    SysRow{"FifoAcrossTheWrap",
                           with_channel(3, cat({send(1), send(2), send(3), recv(), recv(), send(4), send(5), recv(),
                                                recv(), recv(), recv(), send(6), recv()})),
                           {"1", "1", "1", "1", "2", "1", "1", "3", "4", "5", "-1", "1", "6"},
                           std::nullopt,
                           "",
                           "",
                           {},
                           {{B, 0}, {B - 1, 0}, {B - 2, 3}, {B - 3, 0}}},
                    SysRow{"RecordLayout",
                           with_channel(2, send(42)),
                           {"1"},
                           std::nullopt,
                           "",
                           "",
                           {},
                           {{B, 0}, {B - 1, 1}, {B - 2, 2}, {B - 3, 1}, {B - 4, 42}}},
                    SysRow{"WholeCubesGoThrough",
                           with_channel(2, cat({{"LOAD_SLOT0", Raw(cell_cube(12)), "CH_SEND"}, recv()})),
                           {"1", "12:cell"}}),
    sys_row_name);

// Channel records read back from cells the program controls: a capacity that
// is not positive refuses without touching any cell, and stored indexes are
// reduced into the capacity before they address a slot.
constexpr int32_t C = 20010;

SysRow bad_channel(const char* name, std::vector<ProgItem> items, int32_t capacity, int32_t count) {
    return SysRow{name,
                  std::move(items),
                  {"-1"},
                  std::nullopt,
                  "",
                  "",
                  {{C, 0}, {C - 1, 0}, {C - 2, capacity}, {C - 3, count}, {C - 4, 55}},
                  {{C, 0}, {C - 1, 0}, {C - 2, capacity}, {C - 3, count}, {C - 4, 55}}};
}

INSTANTIATE_TEST_SUITE_P(
    SystemBad, SystemChannelRows,
    testing::Values(
        bad_channel("SendCapacityZero", {C, 9, "CH_SEND"}, 0, -1),
        bad_channel("RecvCapacityZero", {C, "CH_RECV"}, 0, 5),
        bad_channel("SendNegativeCapacity", {C, 9, "CH_SEND"}, -3, 0),
        bad_channel("RecvNegativeCapacity", {C, "CH_RECV"}, -3, 2),
        SysRow{"RecvReducesTheReadIndex",
               {C, "CH_RECV"},
               {"11"},
               std::nullopt,
               "",
               "",
               {{C, 7}, {C - 1, 0}, {C - 2, 3}, {C - 3, 1}, {C - 4, 10}, {C - 5, 11}, {C - 6, 12}},
               {{C, 2}, {C - 3, 0}}},
        SysRow{"SendReducesTheWriteIndex",
               {C, 9, "CH_SEND"},
               {"1"},
               std::nullopt,
               "",
               "",
               {{C, 0}, {C - 1, -4}, {C - 2, 3}, {C - 3, 0}},
               {{C - 1, 0}, {C - 3, 1}, {C - 6, 9}}},
        SysRow{"GarbageAddressNoTrap", {-5, "CH_RECV", -5, 1, "CH_SEND", 143999999, "CH_RECV"}, {"-1", "-1", "-1"}}),
    sys_row_name);

// ---- promises ---------------------------------------------------------------

// ASYNC enters the body at index 11 with the promise on the return stack; the
// body drops it (DUP GEN_CLOSE) and returns after ASYNC.
TEST(SystemPromise, AwaitBeforeAndAfterResolve) {
    ProgramSpec s({11, "ASYNC", "STORE_SLOT0", "LOAD_SLOT0", "AWAIT", "LOAD_SLOT0", 9, "PROMISE_RESOLVE", "LOAD_SLOT0",
                   "AWAIT", "HALT", "DUP", "GEN_CLOSE", "RET"});
    s.read_cells = {B, B - 1, B - 2};
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{0, 1, 9}));
    ASSERT_EQ(r.cells.size(), 3u);
    EXPECT_EQ(cube_to_int(&r.cells[0]), 1);  // resolved
    EXPECT_EQ(cube_to_int(&r.cells[1]), 9);
}

class SystemAsync : public testing::TestWithParam<SysRow> {};
TEST_P(SystemAsync, EntersTheBody) { expect_row(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    System, SystemAsync,
    testing::Values(
        // Resumes after ASYNC with P on the data stack; the body saw P too.
        SysRow{"BodyDropsThePromise",
               {6, "ASYNC", 99, "HALT", "NOP", "NOP", "DUP", "GEN_CLOSE", 7, "RET"},
               {std::to_string(B), "7", "99"}},
        // Without the GEN_CLOSE the return goes to the promise's address:
        // P sits above the return address, as documented.
        SysRow{"PromiseStaysOnTheReturnStack", {4, "ASYNC", 99, "HALT", 7, "RET"}, {std::to_string(B), "7"}},
        SysRow{"ResolveWholeCube",
               {20000, Raw(cell_cube(5)), "PROMISE_RESOLVE", 20000, "AWAIT"},
               {"1", "5:cell"},
               std::nullopt,
               "",
               "",
               {},
               {{20000, 1}}},
        // Writes outside memory are skipped (the scratch cell stays empty).
        SysRow{"ResolveOutsideMemoryNoTrap", {-7, 3, "PROMISE_RESOLVE", -7, "AWAIT"}, {"1", "0"}}),
    sys_row_name);

// An exhausted heap refuses the promise: 0 is pushed and nothing is entered.
TEST(SystemPromise, RefusedAsyncEntersNothing) {
    ProgramSpec s({HEAP_START - MEM_COUNT_START - 1, "MULTI_IMPL", "POP", 8, "ASYNC", 99, "HALT", "NOP", 7, "RET"});
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{0, 99}));
    EXPECT_NE(r.err.find("[MAP]"), std::string::npos);
}

}  // namespace
