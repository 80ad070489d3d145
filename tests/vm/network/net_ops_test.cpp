// Socket, UDP, name-resolution and file-sending opcodes.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/services/net/net_test_support.h"
#include "tests/vm/network/network_rows.h"
#include "vm/isa/opcode_names.h"

namespace {

using nettest::OpRow;

// ---- refused operands --------------------------------------------------------

class NetRefused : public ::testing::TestWithParam<OpRow> {
protected:
    // Rows rely on low slots such as 0 and 5 being free, so the table is reset before each one; a
    // socket left there by another test would turn a refusal into a real operation.
    void SetUp() override { socket_table_reset(); }
};

// The whole shown stack is compared, so a row also fixes how many values a refusal pushes: three
// for UDP_RECVFROM, none for SOCK_CLOSE.
TEST_P(NetRefused, PushesTheFailureValue) {
    const OpRow& row = GetParam();
    EXPECT_EQ(run_program(row.items).shown, row.shown);
}

// Results are compared as text, where integers appear bare and strings in single quotes; a string
// holding -1 would therefore not match.
const std::vector<std::string> kMinus1 = {"-1"};

// Slot 0 and 5 are free (the table was never used), 128 and -1 are outside it.
INSTANTIATE_TEST_SUITE_P(
    Rows, NetRefused,
    ::testing::Values(
        OpRow{"BindOutside", {128, Str("0.0.0.0"), 80, "SOCK_BIND"}, kMinus1},
        OpRow{"ListenNegative", {-1, 5, "SOCK_LISTEN"}, kMinus1}, OpRow{"AcceptFreeSlot", {5, "SOCK_ACCEPT"}, kMinus1},
        OpRow{"ConnectOutside", {128, Str("127.0.0.1"), 80, "SOCK_CONNECT"}, kMinus1},
        OpRow{"SendNegative", {-1, Str("x"), "SOCK_SEND"}, kMinus1},
        OpRow{"RecvNeverSetSlotZero", {0, 10, "SOCK_RECV"}, kMinus1},
        OpRow{"OptOutside", {128, 4, 1, "SOCK_OPT"}, kMinus1}, OpRow{"PollOutside", {128, 0, "SOCK_POLL"}, kMinus1},
        OpRow{"SendBufNegative", {-1, 30000, "SOCK_SEND_BUF"}, kMinus1},
        OpRow{"RecvBufFree", {5, 10, "SOCK_RECV_BUF"}, kMinus1},
        OpRow{"NonblockOutside", {128, "SOCK_NONBLOCK"}, kMinus1},
        OpRow{"PeerHuge", {2000000000, "SOCK_PEER"}, kMinus1},
        OpRow{"RecvfromOutside", {128, 10, "UDP_RECVFROM"}, {"-1", "-1", "-1"}},
        OpRow{"SendtoOutside", {128, Str("x"), Str("127.0.0.1:9"), "UDP_SENDTO"}, kMinus1},
        OpRow{"BufRecvfromOutside", {128, 10, Op(OP_UDP_BUF_RECVFROM)}, kMinus1},
        OpRow{"BufSendtoOutside", {128, Str("127.0.0.1:9"), 30000, Op(OP_UDP_BUF_SENDTO)}, kMinus1},
        OpRow{"CloseOutsideIgnored", {128, "SOCK_CLOSE", -1, "SOCK_CLOSE", 5, "SOCK_CLOSE"}, {}},
        OpRow{"DnsNotAString", {5, "DNS_RESOLVE"}, kMinus1}, OpRow{"PingNotAString", {5, "PING"}, kMinus1},
        OpRow{"PingNotAnAddress", {Str("localhost.x"), "PING"}, kMinus1},
        OpRow{"MulticastBadGroup", {Str("not.an.ip"), 9, Str("m"), "MULTICAST"}, kMinus1},
        OpRow{"MulticastMessageNotAString", {Str("127.0.0.1"), 9, 5, "MULTICAST"}, kMinus1},
        OpRow{"BroadcastNotAStringSendsNothing", {9, 5, "BROADCAST"}, {"1"}},
        OpRow{"FileSendMissingFile", {1, Str("/nonexistent/vantel/x"), Op(OP_FILE_SOCKET_SEND)}, kMinus1},
        OpRow{"FileSendPathNotAString", {1, 7, Op(OP_FILE_SOCKET_SEND)}, kMinus1},
        OpRow{"RangeNegativeOffset", {1, Str("/etc/hostname"), -1, 5, Op(OP_FILE_SOCKET_SEND_RANGE)}, kMinus1},
        OpRow{"RangeNegativeLength", {1, Str("/etc/hostname"), 0, -1, Op(OP_FILE_SOCKET_SEND_RANGE)}, kMinus1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- TCP through the socket table -------------------------------------------

TEST(NetTcp, ClientRoundTripPeerAndClose) {
    socket_table_reset();
    nettest::TcpServer server([](int fd) {
        std::string got = nettest::read_some(fd, 5);
        // toupper is undefined for negative values other than EOF, so the byte goes through
        // unsigned char first.
        for (char& c : got) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        nettest::write_all(fd, got);
    });
    ProgramSpec s;
    // The DUP before STORE_SLOT0 leaves the table slot number on the stack, which is the leading
    // "0" in the result. The program keeps using that slot number, never a raw descriptor. The
    // final send runs after SOCK_CLOSE and must give -1, showing that the slot no longer refers to
    // a socket.
    s.items = {2,
               1,
               "SOCK_NEW",
               "DUP",
               "STORE_SLOT0",
               "LOAD_SLOT0",
               Str("127.0.0.1"),
               server.port(),
               "SOCK_CONNECT",
               "LOAD_SLOT0",
               Str("hello"),
               "SOCK_SEND",
               "LOAD_SLOT0",
               100000,
               "SOCK_RECV",  // a huge max is capped, not refused
               "LOAD_SLOT0",
               "SOCK_PEER",
               "LOAD_SLOT0",
               0,
               "SOCK_POLL",
               "LOAD_SLOT0",
               "SOCK_CLOSE",
               "LOAD_SLOT0",
               Str("x"),
               "SOCK_SEND"};
    EXPECT_EQ(run_program(s).shown, (std::vector<std::string>{"0", "1", "5", "'HELLO'", "'127.0.0.1'", "0", "-1"}));
}

// However large the asked size, one receive takes at most 65536 bytes.
TEST(NetTcp, ReceiveIsCappedAt65536Bytes) {
    socket_table_reset();
    nettest::TcpServer server([](int fd) {
        // 100000 bytes exceed one capped receive, so at least 34464 are left for the second. The
        // read that follows keeps the connection open while the client is still receiving.
        nettest::write_all(fd, std::string(100000, 'x'));
        (void)nettest::read_some(fd, 1);
    });
    ProgramSpec s;
    s.items = {2,
               1,
               "SOCK_NEW",
               "STORE_SLOT0",
               "LOAD_SLOT0",
               Str("127.0.0.1"),
               server.port(),
               "SOCK_CONNECT",
               "POP",
               "LOAD_SLOT0",
               2000000000,
               "SOCK_RECV",
               "STR_LEN",
               "LOAD_SLOT0",
               2000000000,
               "SOCK_RECV_BUF",
               "BUF_LEN",
               "LOAD_SLOT0",
               "SOCK_CLOSE"};
    // The connect result is popped, so the only integers left are the string length and the buffer
    // length.
    const std::vector<int32_t> lens = run_program(s).ints();
    ASSERT_EQ(lens.size(), 2u);
    // TCP may deliver any part of what has arrived, so the exact lengths can't be predicted. Only
    // the range is fixed: more than 0, since data is still due, and no more than the cap.
    for (int32_t n : lens) {
        EXPECT_GT(n, 0);
        EXPECT_LE(n, 65536);
    }
}

TEST(NetTcp, ServerBindListenAcceptByHostName) {
    socket_table_reset();
    // The port is chosen before the thread starts because both the client and the program's bind
    // need to know it.
    const int port = nettest::unused_port();
    std::string reply;
    // SOCK_ACCEPT waits inside run_program on this thread, so the client has to run on another
    // one.
    std::thread client([&] {
        const int fd = nettest::connect_loopback(port);
        if (fd < 0) return;
        nettest::write_all(fd, "ping");
        reply = nettest::read_to_end(fd);
        close(fd);
    });
    ProgramSpec s;
    // SLOT0 keeps the listening socket and SLOT1 the accepted one; data moves only through SLOT1.
    // BUF_READ takes the buffer, an offset and a length. Closing SLOT1 gives the client the end of
    // stream that its read_to_end waits for.
    s.items = {2,
               1,
               "SOCK_NEW",
               "STORE_SLOT0",
               "LOAD_SLOT0",
               Str("127.0.0.1"),
               port,
               "SOCK_BIND",
               "LOAD_SLOT0",
               5,
               "SOCK_LISTEN",
               "LOAD_SLOT0",
               "SOCK_ACCEPT",
               "STORE_SLOT1",
               "LOAD_SLOT1",
               100,
               "SOCK_RECV_BUF",
               0,
               4,
               "BUF_READ",
               "LOAD_SLOT1",
               Str("pong"),
               "SOCK_SEND",
               "LOAD_SLOT1",
               "SOCK_CLOSE",
               "LOAD_SLOT0",
               "SOCK_CLOSE"};
    const ProgramResult r = run_program(s);
    // The client thread writes reply, so it may be read only after the join.
    client.join();
    EXPECT_EQ(r.shown, (std::vector<std::string>{"1", "1", "'ping'", "4"}));
    EXPECT_EQ(reply, "pong");
}

// A receive on a socket switched to non-blocking mode must not wait: the
// server only answers once the client is gone or after its two seconds.
TEST(NetTcp, NonblockingReceiveReturnsAtOnce) {
    socket_table_reset();
    nettest::TcpServer server([](int fd) {
        (void)nettest::read_some(fd, 1);
        nettest::write_all(fd, "late");
    });
    ProgramSpec s;
    // Connecting to "localhost" also covers a host name as the address. A receive that waited
    // would show 'late' instead of the first -1; the second -1 comes from asking for 0 bytes.
    s.items = {2,
               1,
               "SOCK_NEW",
               "STORE_SLOT0",
               "LOAD_SLOT0",
               Str("localhost"),
               server.port(),
               "SOCK_CONNECT",
               "LOAD_SLOT0",
               "SOCK_NONBLOCK",
               "LOAD_SLOT0",
               10,
               "SOCK_RECV",
               "LOAD_SLOT0",
               0,
               "SOCK_RECV",
               "LOAD_SLOT0",
               "SOCK_CLOSE"};
    EXPECT_EQ(run_program(s).shown, (std::vector<std::string>{"1", "1", "-1", "-1"}));
}

TEST(NetTcp, FullTableClosesTheNewSocket) {
    socket_table_reset();
    sock_table_init();
    // A free entry holds -1, so any non-negative number marks it as taken. The value is far above
    // the descriptors this process has open, so no real one is named.
    for (int32_t& e : sock_fds) e = 1 << 20;  // taken by descriptors that do not exist
    // Counts this process's open descriptors through Linux's /proc. The directory listing itself
    // holds one open, but it does so in both counts, so the comparison is unaffected.
    const auto open_fds = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    const auto before = open_fds();
    const ProgramResult r = run_program(ProgramSpec({2, 1, "SOCK_NEW", 2, 2, "SOCK_NEW"}));
    const auto after = open_fds();
    // Frees the entries before the checks, so later tests don't meet a full table or act on the
    // made-up descriptors.
    for (int32_t& e : sock_fds) e = -1;
    EXPECT_EQ(r.shown, (std::vector<std::string>{"-1", "-1"}));
    EXPECT_EQ(after, before);  // the refused sockets were closed
}

// ---- UDP ---------------------------------------------------------------------

// Answers every datagram with "re:" + its bytes, to the sender.
class UdpEcho {
public:
    // The thread starts during construction and uses peer_ and stop_ at once. Members are built in
    // declaration order, so thread_ must stay declared last.
    UdpEcho() : thread_([this] { loop(); }) {}
    // The join must finish before peer_ is destroyed, because the loop still uses its descriptor.
    // It takes about 20 ms at most when no datagram is pending.
    ~UdpEcho() {
        stop_ = true;
        thread_.join();
    }
    int port() const { return peer_.port(); }

private:
    void loop() {
        while (!stop_) {
            pollfd p{peer_.fd(), POLLIN, 0};
            // The timeout lets the loop look at stop_ again even if no datagram comes; a plain
            // blocking recvfrom would leave the destructor waiting in join.
            if (poll(&p, 1, 20) <= 0) continue;
            char room[2048];
            sockaddr_in from{};
            // recvfrom overwrites len with the size of the sender's address, so it is set anew for
            // each datagram.
            socklen_t len = sizeof from;
            const ssize_t r = recvfrom(peer_.fd(), room, sizeof room, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (r < 0) continue;
            // The received bytes have no terminator and may contain zeros, so the length is passed
            // explicitly.
            const std::string reply = "re:" + std::string(room, static_cast<size_t>(r));
            sendto(peer_.fd(), reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }
    nettest::UdpPeer peer_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(NetUdp, SendReceiveAndRecordTheSender) {
    socket_table_reset();
    UdpEcho echo;
    // The echo answers from the socket it receives on, so this one string serves both as the
    // destination and as the expected sender.
    const std::string to = "127.0.0.1:" + std::to_string(echo.port());
    ProgramSpec s;
    s.items = {2,
               2,
               "SOCK_NEW",
               "STORE_SLOT0",
               "LOAD_SLOT0",
               7,
               0,
               "SOCK_BIND",  // a non-string address binds to all
               "LOAD_SLOT0",
               Str("hi"),
               Str(to),
               "UDP_SENDTO",
               "LOAD_SLOT0",
               100,
               "UDP_RECVFROM",
               "LOAD_SLOT0",
               Str("yo"),
               Str(to),
               "UDP_SENDTO",
               "POP",
               "LOAD_SLOT0",
               100,
               Op(OP_UDP_BUF_RECVFROM),
               "STORE_SLOT2",
               "LOAD_SLOT2",
               0,
               5,
               "BUF_READ",
               Op(OP_UDP_LAST_FROM),
               "LOAD_SLOT0",
               Str(to),
               "LOAD_SLOT2",
               Op(OP_UDP_BUF_SENDTO),
               "LOAD_SLOT0",
               100,
               "SOCK_RECV",
               "LOAD_SLOT0",
               "SOCK_CLOSE"};
    // In order: bind gives 1 and the first send 2. UDP_RECVFROM pushes the data, the sender and
    // the length 5. The count of the "yo" send is popped, and its answer goes into a buffer, which
    // is read back as 're:yo' before the recorded sender is shown. Sending that buffer again moves
    // 5 bytes, and the echo adds a second prefix, hence 're:re:yo'.
    EXPECT_EQ(run_program(s).shown, (std::vector<std::string>{"1", "2", "'re:hi'", "'" + to + "'", "5", "'re:yo'",
                                                              "'" + to + "'", "5", "'re:re:yo'"}));
}

// The recorded sender lives as long as the process, so this runs in a fresh
// one (the threadsafe death-test style starts the test binary again).
TEST(NetUdp, LastFromIsEmptyBeforeAnyDatagram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The comparison happens in the child process, where a failed expectation would not reach this
    // test, so its outcome travels as the exit status. _Exit ends the child without running static
    // destructors or exit handlers.
    EXPECT_EXIT(
        {
            const bool ok = run_program(ProgramSpec({Op(OP_UDP_LAST_FROM)})).shown == std::vector<std::string>{"''"};
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The nine results are three from each UDP_RECVFROM and one from each of the other three receives.
// Nothing is ever sent to this socket, so a size that was let through would leave the program
// waiting. Unlike SOCK_RECV, which caps a huge size, UDP_RECVFROM refuses 65537.
TEST(NetUdp, ReceiveSizeOutsideOneTo65536IsRefused) {
    socket_table_reset();
    ProgramSpec s;
    s.items = {2,
               2,
               "SOCK_NEW",
               "STORE_SLOT0",
               "LOAD_SLOT0",
               0,
               "UDP_RECVFROM",
               "LOAD_SLOT0",
               65537,
               "UDP_RECVFROM",
               "LOAD_SLOT0",
               0,
               Op(OP_UDP_BUF_RECVFROM),
               "LOAD_SLOT0",
               -3,
               "SOCK_RECV",
               "LOAD_SLOT0",
               0,
               "SOCK_RECV_BUF",
               "LOAD_SLOT0",
               "SOCK_CLOSE"};
    EXPECT_EQ(run_program(s).shown, std::vector<std::string>(9, "-1"));
}

// The program never creates a socket or touches the table. The destination here is a plain
// loopback address, so the test needs no multicast routing. The shown 3 is the number of bytes
// sent.
TEST(NetUdp, MulticastSendsOneDatagramFromAFreshSocket) {
    nettest::UdpPeer peer;
    ProgramSpec s;
    s.items = {Str("127.0.0.1"), peer.port(), Str("mc!"), "MULTICAST"};
    EXPECT_EQ(run_program(s).shown, (std::vector<std::string>{"3"}));
    EXPECT_EQ(peer.receive(), "mc!");
}

// A UDP port has 16 bits, so 65545 cut to that width would be 65545 - 65536 = 9. The send would
// then go to port 9 and report 1 byte instead of -1.
TEST(NetUdp, SendtoPortThatNoDatagramCanCarryIsRefused) {
    socket_table_reset();
    ProgramSpec s;
    s.items = {2,
               2,
               "SOCK_NEW",
               "STORE_SLOT0",
               "LOAD_SLOT0",
               Str("x"),
               Str("127.0.0.1:65545"),
               "UDP_SENDTO",
               "LOAD_SLOT0",
               "SOCK_CLOSE"};
    EXPECT_EQ(run_program(s).shown, kMinus1);
}

TEST(NetDns, LocalhostResolvesToLoopback) {
    EXPECT_EQ(run_program(ProgramSpec({Str("localhost"), "DNS_RESOLVE"})).shown,
              (std::vector<std::string>{"'127.0.0.1'"}));
    // The exact result depends on the machine, so only its sign is checked; the refused cases
    // above give -1.
    EXPECT_EQ(run_program(ProgramSpec({Str("127.0.0.1"), "PING"})).ints().at(0) >= 0, true);
}

// ---- files to descriptors ----------------------------------------------------

class FileSend : public ::testing::Test {
protected:
    void SetUp() override {
        // A connected socket pair stands in for a network connection: the opcodes write into
        // sv_[0] and the test reads from sv_[1]. These are raw descriptors, not slots of the
        // socket table.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0);
        // mkdtemp replaces the X characters in place, so the template must be a writable array
        // rather than a pointer to a literal.
        char tmpl[] = "/tmp/vantel_net_file_XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/data.bin";
        // 70000 bytes take the file past one 65536-byte chunk. The letters repeat every 23 bytes,
        // which doesn't divide 65536, so a skipped or repeated chunk would shift the pattern and
        // be noticed.
        for (int i = 0; i < 70000; ++i) content_.push_back(static_cast<char>('A' + i % 23));
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before an opcode opens it.
        std::ofstream(path_, std::ios::binary) << content_;
    }
    void TearDown() override {
        close(sv_[0]);
        // A test that closes this end itself sets it to -1, so it isn't closed twice.
        if (sv_[1] >= 0) close(sv_[1]);
        std::filesystem::remove_all(dir_);
    }
    int sv_[2] = {-1, -1};
    std::string dir_, path_, content_;
};

TEST_F(FileSend, WholeFileAndRangesReachTheDescriptor) {
    // Nobody reads sv_[1] while the program runs, so all 70000 bytes have to fit in the socket's
    // buffer. A much larger file would need a reader on another thread.
    EXPECT_EQ(run_program(ProgramSpec({sv_[0], Str(path_), Op(OP_FILE_SOCKET_SEND)})).shown,
              std::vector<std::string>{"70000"});
    EXPECT_EQ(nettest::read_some(sv_[1], 70000), content_);
    struct Range {
        int32_t offset, length;
        const char* shown;
        std::string bytes;
    };
    const std::vector<Range> ranges = {
        {65530, 10, "10", content_.substr(65530, 10)},  // across the chunk border
        {69990, 100, "10", content_.substr(69990)},     // cut at the end of the file
        {0, 0, "0", ""},                                // nothing asked
        {80000, 5, "0", ""},                            // past the end
    };
    for (const Range& r : ranges) {
        ProgramSpec s({sv_[0], Str(path_), r.offset, r.length, Op(OP_FILE_SOCKET_SEND_RANGE)});
        EXPECT_EQ(run_program(s).shown, std::vector<std::string>{r.shown}) << r.offset;
        // Reading exactly the expected bytes empties the socket before the next range; surplus
        // bytes from one range would show up at the start of the next non-empty one.
        EXPECT_EQ(nettest::read_some(sv_[1], r.bytes.size()), r.bytes) << r.offset;
    }
}

// A descriptor whose peer is gone takes nothing: the opcode must say so
// rather than count the file as sent, and must not die of SIGPIPE.
TEST_F(FileSend, FailedWritesAreNotCountedAsSent) {
    close(sv_[1]);
    // Tells TearDown that this end is already closed; by then the number could belong to another
    // open file.
    sv_[1] = -1;
    EXPECT_EQ(run_program(ProgramSpec({sv_[0], Str(path_), Op(OP_FILE_SOCKET_SEND)})).shown, kMinus1);
    EXPECT_EQ(run_program(ProgramSpec({sv_[0], Str(path_), 0, 100, Op(OP_FILE_SOCKET_SEND_RANGE)})).shown, kMinus1);
    EXPECT_EQ(run_program(ProgramSpec({-1, Str(path_), Op(OP_FILE_SOCKET_SEND)})).shown, kMinus1);
}

}  // namespace
