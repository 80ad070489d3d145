// Clocks, sleeps, environment, the shell opcodes and the process stubs.
#include <gtest/gtest.h>
#include <signal.h>

#include <ctime>
#include <string>
#include <vector>

#include "tests/vm/system/system_rows.h"

namespace {

class SystemHost : public testing::TestWithParam<SysRow> {};
TEST_P(SystemHost, AnswersFromTheHost) { expect_row(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    System, SystemHost,
    testing::Values(
        SysRow{"EnvSet",
               {Str("VM_SYS_TEST_NAME"), "ENV_GET"},
               {"'값 v'"},
               std::nullopt,
               "",
               "",
               {},
               {},
               "",
               {{"VM_SYS_TEST_NAME", "값 v"}}},
        SysRow{"EnvEmptyValue",
               {Str("VM_SYS_TEST_NAME"), "ENV_GET"},
               {"''"},
               std::nullopt,
               "",
               "",
               {},
               {},
               "",
               {{"VM_SYS_TEST_NAME", ""}}},
        SysRow{"EnvUnset", {Str("VM_SYS_TEST_UNSET_NAME"), "ENV_GET"}, {"-1"}},
        SysRow{"EnvPlainNumber", {5, "ENV_GET"}, {"-1"}},
        SysRow{"SystemDropsTrailingNewlines", {Str("printf 'hi\\n\\n'"), "SYSTEM"}, {"'hi'"}},
        SysRow{"SystemKeepsInnerNewlines", {Str("printf 'a\\n\\nb\\n'"), "SYSTEM"}, {"'a\n\nb'"}},
        SysRow{"SystemCapKeepsNewlines", {Str("printf 'hi\\n\\n'"), "SYSTEM_CAP"}, {"'hi\n\n'"}},
        SysRow{"SystemNoOutput", {Str("exit 3"), "SYSTEM"}, {"''"}},
        SysRow{"SystemCapNoOutput", {Str("true"), "SYSTEM_CAP"}, {"''"}},
        SysRow{"SystemPlainNumber", {5, "SYSTEM"}, {"-1"}}, SysRow{"SystemCapPlainNumber", {5, "SYSTEM_CAP"}, {"-1"}},
        // The text goes to the shell as it stands: quoting and pipes work.
        SysRow{"SystemTextUnfiltered", {Str("echo \"$((6*7))\" | tr 4 x"), "SYSTEM"}, {"'x2'"}},
        // One read returns when the output ends, not when a pipe write arrives.
        SysRow{"SystemCapWaitsForAllOutput", {Str("printf ab; sleep 0.1; printf cd"), "SYSTEM_CAP"}, {"'abcd'"}},
        SysRow{"KeyPollAndFlush", {"KEY_POLL", "FLUSH"}, {"0"}},
        SysRow{"SleepsOutOfRangeReturnAtOnce",
               {7, 0, "SLEEP_MS", 60000, "SLEEP_MS", -5, "SLEEP_MS", 3600, "SLEEP_S", 0, "SLEEP_S", -1, "SLEEP_S"},
               {"7"}},
        SysRow{"ShortSleep", {7, 1, "SLEEP_MS"}, {"7"}}),
    sys_row_name);

std::string long_text(const ProgramResult& r) {
    return r.shown.size() == 1 && r.shown[0].size() >= 2 ? r.shown[0].substr(1, r.shown[0].size() - 2) : "";
}

// `yes` never ends by itself: the opcode takes its first bytes and returns,
// also when SIGPIPE is ignored in the VM's process, as the launcher has it.
TEST(SystemShell, YesReturnsItsFirstBytes) {
    struct sigaction old {
    }, ignore{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    const ProgramResult sys = run_program({{Str("yes"), "SYSTEM"}});
    const ProgramResult cap = run_program({{Str("yes"), "SYSTEM_CAP"}});
    sigaction(SIGPIPE, &old, nullptr);

    std::string expected;
    while (expected.size() < 8191) expected += "y\n";
    expected.resize(8191);
    // Compared by size and equality (a failure would print 8 KiB otherwise).
    EXPECT_EQ(long_text(sys).size(), 8191u);
    EXPECT_TRUE(long_text(sys) == expected);
    EXPECT_EQ(long_text(cap).size(), 4095u);
    EXPECT_TRUE(long_text(cap) == expected.substr(0, 4095));
}

// Output longer than one pipe buffer is read whole up to the limit.
TEST(SystemShell, ReadsAcrossPipeWrites) {
    const ProgramResult r = run_program({{Str("head -c 6000 /dev/zero | tr '\\000' x"), "SYSTEM"}});
    EXPECT_EQ(long_text(r), std::string(6000, 'x'));
}

TEST(SystemClock, TimeNowIsTheHostClock) {
    const time_t before = std::time(nullptr);
    const ProgramResult r = run_program({{"TIME_NOW"}});
    const time_t after = std::time(nullptr);
    ASSERT_EQ(r.stack.size(), 1u);
    EXPECT_GE(r.ints()[0], static_cast<int32_t>(before));
    EXPECT_LE(r.ints()[0], static_cast<int32_t>(after));
}

TEST(SystemClock, MillisecondsAdvanceAcrossASleep) {
    const ProgramResult r = run_program({{"TIME_MS", 20, "SLEEP_MS", "TIME_MS", "SWAP", "SUB"}});
    ASSERT_EQ(r.stack.size(), 1u);
    EXPECT_GE(static_cast<uint32_t>(r.ints()[0]), 20u);
}

// Opcodes 760..779 pop nothing and push -1 each.
TEST(SystemStubs, ProcessOpcodesPushMinusOne) {
    ProgramSpec s({7});
    for (int32_t op = 760; op <= 779; ++op) s.items.push_back(Op(op));
    const ProgramResult r = run_program(s);
    std::vector<int32_t> expected{7};
    expected.insert(expected.end(), 20, -1);
    EXPECT_EQ(r.ints(), expected);
    EXPECT_EQ(r.err, "");
}

}  // namespace
