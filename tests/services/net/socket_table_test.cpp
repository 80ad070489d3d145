// The socket table, the file-control shim and the Windows option numbers.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "services/net/net_io.h"
#include "services/net/socket_table.h"
#include "tests/services/net/net_test_support.h"
#include "tests/support/param_names.h"

namespace {

// Fresh table (never initialised) for every test.
class SocketTable : public ::testing::Test {
protected:
    // The table lives in globals such as sock_fds and sock_init_done, so without this reset a test
    // would see the slots an earlier one filled.
    void SetUp() override { socket_table_reset(); }
};

TEST_F(SocketTable, FirstAllocationTakesSlotZeroAndFreesTheRest) {
    EXPECT_EQ(sock_alloc(77), 0);
    EXPECT_EQ(sock_fds[0], 77);
    // Free slots hold -1 rather than 0, because 0 is itself a valid descriptor.
    for (int i = 1; i < SOCK_SLOTS; ++i) EXPECT_EQ(sock_fds[i], -1) << i;
}

TEST_F(SocketTable, FullTableRefusesUntilASlotIsFreed) {
    // This is an assertion because the rest of the test relies on slot i holding 1000 + i in a
    // full table.
    for (int i = 0; i < SOCK_SLOTS; ++i) ASSERT_EQ(sock_alloc(1000 + i), i);
    EXPECT_EQ(sock_alloc(5000), -1);
    // The refused allocation must not have overwritten an entry.
    for (int i = 0; i < SOCK_SLOTS; ++i) EXPECT_EQ(sock_fds[i], 1000 + i);
    // Storing -1 directly frees the slot. It is now the only gap, so the next allocation has to
    // land on 5.
    sock_fds[5] = -1;
    EXPECT_EQ(sock_alloc(5000), 5);
    EXPECT_EQ(sock_fds[5], 5000);
}

// Before any allocation an entry never set must not pass for socket 0.
TEST_F(SocketTable, LookupBeforeFirstUseFindsNothing) {
    EXPECT_EQ(sock_lookup(0), -1);
    // The lookup itself prepares the table, so the flag is set although nothing was allocated yet.
    EXPECT_EQ(sock_init_done, 1);
    const int32_t h = sock_alloc(9);
    EXPECT_EQ(sock_lookup(h), 9);
    // Negative and too large handles have to be turned away before they are used as an index.
    for (int32_t bad : {-1, 128, 100000, INT32_MIN}) EXPECT_EQ(sock_lookup(bad), -1) << bad;
}

// The flags use the numbering the shim receives, while the two bools describe the host descriptor
// before and after the call.
struct FcntlRow {
    int32_t cmd;
    int32_t flags;
    bool start_nonblocking;
    bool want_nonblocking;
};

class Fcntl : public ::testing::TestWithParam<FcntlRow> {};

TEST_P(Fcntl, SwitchesOnlyTheBlockingMode) {
    const FcntlRow row = GetParam();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int base = fcntl(sv[0], F_GETFL);
    if (row.start_nonblocking) base |= O_NONBLOCK;
    fcntl(sv[0], F_SETFL, base | O_APPEND);  // a flag of the host that must survive
    // The flags are read back from the host, so the comparison below starts from what the kernel
    // really holds.
    const int before = fcntl(sv[0], F_GETFL);
    EXPECT_EQ(vantel_fcntl(sv[0], row.cmd, row.flags), 0);
    const int after = fcntl(sv[0], F_GETFL);
    EXPECT_EQ((after & O_NONBLOCK) != 0, row.want_nonblocking);
    // With O_NONBLOCK masked out, the access mode and O_APPEND remain. A shim that passed F_SETFL
    // nothing but its own flag would drop O_APPEND and fail here.
    EXPECT_EQ(after & ~O_NONBLOCK, before & ~O_NONBLOCK);
    close(sv[0]);
    close(sv[1]);
}

// The last row uses a command that is neither get nor set: it still returns 0 and leaves the mode
// alone, even with 0x4000 present.
INSTANTIATE_TEST_SUITE_P(Rows, Fcntl,
                         ::testing::Values(FcntlRow{VANTEL_F_GETFL, 0x4000, false, false},  // get: no change
                                           FcntlRow{VANTEL_F_GETFL, 0, true, true},
                                           FcntlRow{VANTEL_F_SETFL, 0x4004, false, true},  // only 0x4000 counts
                                           FcntlRow{VANTEL_F_SETFL, 0x0004, false, false},
                                           FcntlRow{VANTEL_F_SETFL, 0, true, false},
                                           FcntlRow{99, 0x4000, false, false}),
                         [](const auto& info) {
                             // Test names must be unique within the suite. The starting mode is
                             // not part of the name, so two rows that differ only in it would
                             // clash.
                             return "cmd" + std::to_string(info.param.cmd) + "_flags" +
                                    std::to_string(info.param.flags);
                         });

// The host's fcntl fails on these descriptors, yet the shim reports 0.
TEST(Fcntl, BadDescriptorStillReturnsZero) {
    EXPECT_EQ(vantel_fcntl(-1, VANTEL_F_SETFL, 0x4000), 0);
    EXPECT_EQ(vantel_fcntl(1 << 30, VANTEL_F_SETFL, 0), 0);
}

TEST(WinOption, NumbersAreTranslatedToTheHost) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    int v = 0;
    socklen_t len = sizeof v;
    EXPECT_EQ(sock_set_win_option(fd, WIN_SO_REUSEADDR, 1), 0);
    getsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &v, &len);
    EXPECT_EQ(v, 1);
    // Time-outs are milliseconds on the VM's side.
    EXPECT_EQ(sock_set_win_option(fd, WIN_SO_RCVTIMEO, 1500), 0);
    timeval tv{};
    // getsockopt takes len as the buffer size and overwrites it, so it has to be set again for the
    // larger timeval.
    len = sizeof tv;
    getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len);
    // 1500 ms splits into 1 whole second and 500 ms, which is 500000 microseconds.
    EXPECT_EQ(tv.tv_sec, 1);
    EXPECT_EQ(tv.tv_usec, 500000);
    // The host's own numbers for these options mean nothing on the VM's side.
    EXPECT_EQ(sock_set_win_option(fd, SO_RCVTIMEO, 1), -1);
    EXPECT_EQ(sock_set_win_option(fd, 0x7777, 1), -1);
    close(fd);
}

struct TimeoutRow {
    const char* value;  // nullptr: unset
    int32_t ms;
};

class RcvTimeout : public ::testing::TestWithParam<TimeoutRow> {};

TEST_P(RcvTimeout, FollowsTheEnvironment) {
    const TimeoutRow row = GetParam();
    nettest::ScopedEnv env("VANTEL_TCP_RCVTIMEO_MS", row.value != nullptr ? row.value : "");
    // Unset and empty are separate cases that share the default of 5000.
    if (row.value == nullptr) unsetenv("VANTEL_TCP_RCVTIMEO_MS");
    EXPECT_EQ(net_rcvtimeo_ms(), row.ms);
}

// Results stay within 100 to 600000: "50" and "-5" rise to 100, and "10000000" drops to 600000.
// The twenty-digit value does not fit in 64 bits and must saturate at the upper limit instead of
// wrapping.
INSTANTIATE_TEST_SUITE_P(Rows, RcvTimeout,
                         ::testing::Values(TimeoutRow{nullptr, 5000}, TimeoutRow{"", 5000}, TimeoutRow{"50", 100},
                                           TimeoutRow{"1234", 1234}, TimeoutRow{"10000000", 600000},
                                           TimeoutRow{"-5", 100}, TimeoutRow{"99999999999999999999", 600000}),
                         param_names::by(&TimeoutRow::value));

// The port field is not compared when ok is false.
struct PortRow {
    const char* text;
    bool ok;
    int32_t port;
};

class PortText : public ::testing::TestWithParam<PortRow> {};

TEST_P(PortText, ReadsADecimalPort) {
    const PortRow row = GetParam();
    // No row expects -7, so a parser that reports success without storing a port is caught.
    int32_t port = -7;
    EXPECT_EQ(net_parse_port(row.text, &port), row.ok);
    if (row.ok) {
        EXPECT_EQ(port, row.port);
    }
}

// 4294967376 is 2^32 + 80, so narrowing to 32 bits before the range check would wrongly accept it
// as port 80. Reading stops at the first character that is no digit, and empty text counts as port
// 0.
INSTANTIATE_TEST_SUITE_P(Rows, PortText,
                         ::testing::Values(PortRow{"9000", true, 9000}, PortRow{"", true, 0}, PortRow{"80x", true, 80},
                                           PortRow{"65535", true, 65535}, PortRow{"65536", false, 0},
                                           PortRow{"4294967376", false, 0}, PortRow{"-1", false, 0}),
                         param_names::by(&PortRow::text));

}  // namespace
