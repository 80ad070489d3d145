// TCP server descriptors, WebSocket framing and the token, lock, hash and
// signature opcodes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "core/core_state.h"
#include "core/cube.h"
#include "core/trits.h"
#include "tests/services/net/net_test_support.h"
#include "tests/vm/network/network_rows.h"

namespace {

using nettest::OpRow;

// ---- TCP server descriptors --------------------------------------------------

TEST(TcpServer, ListenAcceptReadWriteClose) {
    // The program and a real client talk over this port. It is picked first because both the
    // thread below and TCP_LISTEN need the same number.
    const int port = nettest::unused_port();
    std::string reply;
    // The client needs its own thread because run_program blocks this one in TCP_ACCEPT until
    // somebody connects. The thread writes reply, so reply may be looked at only after the join.
    std::thread client([&] {
        const int fd = nettest::connect_loopback(port);
        if (fd < 0) return;
        nettest::write_all(fd, "req");
        reply = nettest::read_to_end(fd);
        close(fd);
    });
    ProgramSpec s;
    s.env = {{"VANTEL_TCP_LOOPBACK", "1"}};
    // STORE_SLOTn pops what it stores, so the listener goes to slot 0 and the accepted connection
    // to slot 1 without staying on the stack. TCP_CLOSE pushes nothing, so just the read text and
    // the count of written bytes are left: "resp" gives 4. Closing slot 1 also ends the stream
    // that the client is reading to its end.
    s.items = {port,         "TCP_LISTEN", "STORE_SLOT0", "LOAD_SLOT0", "TCP_ACCEPT", "STORE_SLOT1",
               "LOAD_SLOT1", 100,          "TCP_READ",    "LOAD_SLOT1", Str("resp"),  "TCP_WRITE",
               "LOAD_SLOT1", "TCP_CLOSE",  "LOAD_SLOT0",  "TCP_CLOSE"};
    const ProgramResult r = run_program(s);
    client.join();
    EXPECT_EQ(r.shown, (std::vector<std::string>{"'req'", "4"}));
    EXPECT_EQ(reply, "resp");
}

// The accepted connection times out as the environment says: the client
// stays silent until the program lets go of it, so a read that did not time
// out would wait for the client's two seconds and then see "late".
TEST(TcpServer, AcceptedConnectionUsesTheReceiveTimeout) {
    const int port = nettest::unused_port();
    std::thread client([&] {
        const int fd = nettest::connect_loopback(port);
        if (fd < 0) return;
        (void)nettest::read_some(fd, 1);
        nettest::write_all(fd, "late");
        close(fd);
    });
    ProgramSpec s;
    s.env = {{"VANTEL_TCP_LOOPBACK", "1"}, {"VANTEL_TCP_RCVTIMEO_MS", "50"}};
    // The same program without the write. The read gives up after 50 ms and pushes -1, and only
    // then does TCP_CLOSE release the client from its wait.
    s.items = {port, "TCP_LISTEN", "STORE_SLOT0", "LOAD_SLOT0", "TCP_ACCEPT", "STORE_SLOT1", "LOAD_SLOT1",
               100,  "TCP_READ",   "LOAD_SLOT1",  "TCP_CLOSE",  "LOAD_SLOT0", "TCP_CLOSE"};
    const ProgramResult r = run_program(s);
    client.join();
    EXPECT_EQ(r.shown, (std::vector<std::string>{"-1"}));
}

// The rows run in the suite Rows/TokenOps, while the plain TEST(TokenOps, ...) cases below form
// the suite TokenOps. The two names differ, so their different fixture classes do not clash.
class TokenOps : public ::testing::TestWithParam<OpRow> {};

// Each row is a program of its own. The whole final stack is compared, bottom first, so an opcode
// that leaves an operand behind or pushes one value too many fails as well.
TEST_P(TokenOps, PushExpectedValues) {
    const OpRow& row = GetParam();
    EXPECT_EQ(run_program(row.items).shown, row.shown);
}

// Builds a token as the stack printer shows it: in single quotes, with lower-case hex that is not
// padded. With a four-letter prefix the longest result is 14 characters, well inside the buffer.
std::string hex_token(const char* prefix, uint32_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "'%s%x'", prefix, v);
    return text;
}

// Arithmetic in these rows is 32-bit and wraps: 2147483647 + 10000 shows as -2147473649. LOCK adds
// its operands (5 + 3 = 8) and UNLOCK subtracts them (5 - 3 = 2). AUTH_LOGIN2 mixes only the
// lengths, and a non-string counts as length 0, which leaves the bare constant. SIGN2 starts from
// 0 and takes h * 31 + byte + 12345 for each byte: FF 01 gives 12344 * 31 + 1 + 12345 = 395010,
// where an unsigned FF would give 402946.
INSTANTIATE_TEST_SUITE_P(
    Rows, TokenOps,
    ::testing::Values(
        OpRow{"HandshakeBelowWrap", {9999, "TLS_HANDSHAKE", 10000, "TLS_HANDSHAKE"}, {"-1", "1"}},
        OpRow{"WrapAddsTenThousand", {7, "TLS_WRAP", 2147483647, "TLS_WRAP"}, {"10007", "-2147473649"}},
        OpRow{"Close2AlwaysOne", {9999, "TLS_CLOSE2", -5, "TLS_CLOSE2"}, {"1", "1"}},
        OpRow{"ReadNeedsPositiveMax", {0, 0, "TCP_READ", 0, -1, "TLS_READ2"}, {"-1", "-1"}},
        OpRow{"ReadBadDescriptor", {-1, 10, "TCP_READ", 1 << 20, 10, "TLS_READ2"}, {"-1", "-1"}},
        OpRow{"WriteNeedsString", {1, 5, "TCP_WRITE", 1, 5, "TLS_WRITE2"}, {"-1", "-1"}},
        OpRow{"WriteBadDescriptor", {-1, Str("x"), "TCP_WRITE"}, {"-1"}},
        OpRow{"AcceptNotASocket", {-1, "TCP_ACCEPT"}, {"-1"}},
        OpRow{"ListenPortOutOfRange", {70000, "TCP_LISTEN", -1, "TCP_LISTEN"}, {"-1", "-1"}},
        OpRow{"VerifyToken",
              {Str("tok_9"), "AUTH_VERIFY", Str("tok"), "AUTH_VERIFY", 5, "AUTH_VERIFY"},
              {"1", "-1", "-1"}},
        OpRow{"LoginNeedsStrings", {Str("u"), 5, "AUTH_LOGIN", 5, Str("p"), "AUTH_LOGIN"}, {"-1", "-1"}},
        OpRow{"Login2NonStrings", {1, 2, "AUTH_LOGIN2"}, {hex_token("tok_", 0xDEADBEEFu)}},
        OpRow{"Login2Lengths",
              {Str("ab"), Str("cde"), "AUTH_LOGIN2"},
              {hex_token("tok_", (2u * 1000003u + 3u) ^ 0xDEADBEEFu)}},
        OpRow{"LogoutAndSession", {5, "AUTH_LOGOUT", Str("s"), "AUTH_SESSION", 5, "AUTH_SESSION"}, {"1", "1", "-1"}},
        OpRow{"Sign2EmptyData", {Str(""), 5, "SIGN2"}, {"'sig_0'"}},
        // "a" with no string key: 97 + 12345.
        OpRow{"Sign2DefaultSeed", {Str("a"), 5, "SIGN2"}, {hex_token("sig_", 97u + 12345u)}},
        // Bytes are signed: 0xFF counts as -1.
        OpRow{"Sign2SignedBytes",
              {Str("\xff\x01"), 5, "SIGN2"},
              {hex_token("sig_", (static_cast<uint32_t>(-1 + 12345) * 31u) + 1u + 12345u)}},
        OpRow{"Sign2NeedsString", {5, 5, "SIGN2"}, {"-1"}},
        OpRow{"VerifyLooksAtDataOnly", {Str("d"), 1, 2, "VERIFY", 3, Str("k"), Str("s"), "VERIFY"}, {"1", "-1"}},
        OpRow{"LockUnlock", {5, 3, "LOCK", 5, 3, "UNLOCK", -7, 9, "LOCK"}, {"8", "2", "2"}},
        OpRow{"SaltFromPc", {"SALT"}, {std::to_string(static_cast<int32_t>(1284865837u + 1u))}},
        OpRow{"WsStatus", {123, "WS_STATUS"}, {"1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TokenOps, LoginAndHashUseTheTritHash) {
    const ProgramResult r = run_program(ProgramSpec({Str("user"), Str("pw"), "AUTH_LOGIN", 1234, "HASH"}));
    // An ASSERT, since the checks below index shown[0] and shown[1].
    ASSERT_EQ(r.stack.size(), 2u);
    // HASH works on the cube form of its operand, so the expected value is built through the same
    // conversion instead of being written out as a number.
    Cube c;
    int_to_cube(&c, 1234);
    EXPECT_EQ(r.shown[1], std::to_string(trit_hash_cube(&c)));
    // rfind with position 0 can match only at the start, so this is a prefix test. The sum stays
    // within 100000 to 100728, so its first digit is 1 whatever the hash.
    EXPECT_EQ(r.shown[0].rfind("'tok_1", 0), 0u) << r.shown[0];  // 100000 + 0..728
}

// A rule is three cells counted from the top of memory down by the upward
// area's size: address and port as integers, the action cube as it stands.
TEST(TokenOps, FirewallRuleStoresThreeCells) {
    // This first run exists to learn mem_count. Afterwards the count includes the rule's three
    // cells, so mem_count - 3 is the size the upward area had when the rule's address was worked
    // out. With a count of 3, for example, base is MEM_MAX - 200.
    const ProgramSpec first({Str("10.0.0.1"), 8080, -1, "FIREWALL_RULE"});
    const ProgramResult probe = run_program(first);
    ASSERT_EQ(probe.shown, std::vector<std::string>{"1"});
    const int64_t base = static_cast<int64_t>(MEM_MAX) - 200 - (mem_count - 3);
    ProgramSpec s = first;
    // An integer stands in for the address string so that the first cell can be compared with a
    // known number.
    s.items = {77, 8080, -1, "FIREWALL_RULE"};
    s.read_cells = {static_cast<int32_t>(base), static_cast<int32_t>(base + 1), static_cast<int32_t>(base + 2)};
    const ProgramResult r = run_program(s);
    ASSERT_EQ(r.cells.size(), 3u);
    EXPECT_EQ(cube_to_int(&r.cells[0]), 77);
    EXPECT_EQ(cube_to_int(&r.cells[1]), 8080);
    EXPECT_EQ(cube_to_int(&r.cells[2]), -1);
}

// ---- WebSocket ----------------------------------------------------------------

class WebSocket : public ::testing::Test {
protected:
    // The table outlives a single program. A handle left in it could equal the number of sv_[0],
    // and the opcodes would then use that handle's socket instead of the descriptor.
    void SetUp() override {
        socket_table_reset();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0);
    }
    void TearDown() override {
        close(sv_[0]);
        // A test that closes the peer end itself sets it to -1. Closing the old number again could
        // hit an unrelated descriptor that has since reused it.
        if (sv_[1] >= 0) close(sv_[1]);
    }
    // The socket pair stays open between calls, so a test may run several programs on it, and
    // bytes left unread by one are seen by the next.
    std::vector<std::string> run(std::vector<ProgItem> items) {
        return run_program(ProgramSpec(std::move(items))).shown;
    }
    // The program under test gets sv_[0], and the test plays the peer on sv_[1].
    int sv_[2] = {-1, -1};
};

// The accept value of the WebSocket handshake: base64 of the SHA-1 of the key followed by the
// protocol's fixed GUID. The 20 digest bytes become 28 characters, and EVP_EncodeBlock adds the
// terminating NUL that the conversion to a string relies on.
std::string accept_for(const std::string& key) {
    const std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[20];
    unsigned int n = 0;
    EVP_Digest(joined.data(), joined.size(), digest, &n, EVP_sha1(), nullptr);
    unsigned char b64[64];
    EVP_EncodeBlock(b64, digest, 20);
    return reinterpret_cast<char*>(b64);
}

TEST_F(WebSocket, UpgradeAnswersWithTheAcceptKey) {
    const std::string request = "GET /chat HTTP/1.1\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    EXPECT_EQ(run({sv_[0], Str(request), "WS_UPGRADE"}), std::vector<std::string>{"1"});
    // The reply is exactly 129 bytes: 34 + 20 + 21 for the first three lines, 52 for the accept
    // line and 2 for the blank one. The accept value has 28 characters for any key, so the same
    // count serves below.
    EXPECT_EQ(nettest::read_some(sv_[1], 129),
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
    // Without a carriage return the key runs to the end of the text.
    const std::string lf_only = "Sec-WebSocket-Key: abc\nX: y";
    EXPECT_EQ(run({sv_[0], Str(lf_only), "WS_UPGRADE"}), std::vector<std::string>{"1"});
    const std::string reply = nettest::read_some(sv_[1], 129);
    EXPECT_NE(reply.find("Sec-WebSocket-Accept: " + accept_for("abc\nX: y") + "\r\n"), std::string::npos) << reply;
    // A request without the key header and an operand that is not a string both give -1.
    EXPECT_EQ(run({sv_[0], Str("GET / HTTP/1.1\r\n\r\n"), "WS_UPGRADE", sv_[0], 5, "WS_UPGRADE"}),
              (std::vector<std::string>{"-1", "-1"}));
}

TEST_F(WebSocket, FramesAreWrittenWithTheRightHeader) {
    struct Row {
        size_t len;
        const char* op;
        unsigned char first;
        std::string header;
    };
    // The lengths sit on the borders of the frame format: 125 is the last that fits the second
    // byte, 126 needs the marker 7e and two length bytes, and 65535 is the last those can hold.
    // Headers with zero bytes are given an explicit length, or they would end at the first zero.
    const std::vector<Row> rows = {
        {0, "WS_WRITE", 0x81, std::string("\x81\x00", 2)},
        {125, "WS_WRITE", 0x81, "\x81\x7d"},
        {126, "WS_WRITE", 0x81, std::string("\x81\x7e\x00\x7e", 4)},
        {65535, "WS_BINARY", 0x82, "\x82\x7e\xff\xff"},
    };
    for (const Row& row : rows) {
        const std::string payload(row.len, 'p');
        std::string got;
        // The reader runs beside the program because the largest frame, 65539 bytes, may not fit
        // the socket buffer, and the write would then block for good.
        std::thread reader([&] { got = nettest::read_some(sv_[1], row.header.size() + row.len); });
        const auto shown = run({sv_[0], Str(payload), row.op});
        reader.join();
        EXPECT_EQ(shown, std::vector<std::string>{std::to_string(row.header.size() + row.len)}) << row.len;
        EXPECT_EQ(got, row.header + payload) << row.len;
    }
    // One byte past the 16-bit length is refused, not sent with a 64-bit length.
    EXPECT_EQ(run({sv_[0], Str(std::string(65536, 'p')), "WS_WRITE", sv_[0], 5, "WS_BINARY"}),
              (std::vector<std::string>{"-1", "-1"}));
}

TEST_F(WebSocket, ControlFrames) {
    EXPECT_EQ(run({sv_[0], 1000, "WS_CLOSE", sv_[0], "WS_PING", sv_[0], "WS_PONG"}),
              (std::vector<std::string>{"1", "1", "1"}));
    // The close frame carries its code in network order, 1000 being 03 e8. Ping and pong have no
    // payload, so the three frames take 4 + 2 + 2 bytes.
    EXPECT_EQ(nettest::read_some(sv_[1], 8), std::string("\x88\x02\x03\xe8\x89\x00\x8a\x00", 8));
    close(sv_[1]);
    sv_[1] = -1;
    // With the peer gone the writes fail, and the opcodes must report that as -1 without SIGPIPE
    // ending the process.
    EXPECT_EQ(run({sv_[0], "WS_PING", sv_[0], 1000, "WS_CLOSE", -1, "WS_PONG"}),
              (std::vector<std::string>{"-1", "-1", "-1"}));
}

TEST_F(WebSocket, ReadUnmasksAndReportsClose) {
    struct Row {
        const char* name;
        std::string frame;
        std::string shown;
    };
    const std::string long_payload(200, 'z');
    // In the masked row 85 is the mask bit plus length 5, and each byte is XORed with the four key
    // bytes in turn: 7f ^ 37 = 48, an 'H'. Length64 spends eight length bytes on a payload of two,
    // which the reader accepts. A close shows as the integer 0 and an empty message as the string
    // '', so a program can tell them apart.
    const std::vector<Row> rows = {
        // The masked "Hello" of the protocol's own example.
        {"Masked", std::string("\x81\x85\x37\xfa\x21\x3d\x7f\x9f\x4d\x51\x58", 11), "'Hello'"},
        {"Unmasked",
         std::string("\x82\x03"
                     "abc",
                     5),
         "'abc'"},
        {"Length16", std::string("\x81\x7e\x00\xc8", 4) + long_payload, "'" + long_payload + "'"},
        {"Length64",
         std::string("\x81\x7f\x00\x00\x00\x00\x00\x00\x00\x02"
                     "ok",
                     12),
         "'ok'"},
        {"Close", std::string("\x88\x00", 2), "0"},
        {"Empty", std::string("\x81\x00", 2), "''"},
    };
    // All rows share one stream, so each read must consume exactly its own frame or the next row
    // would start in the middle of one.
    for (const Row& row : rows) {
        nettest::write_all(sv_[1], row.frame);
        EXPECT_EQ(run({sv_[0], "WS_READ"}), std::vector<std::string>{row.shown}) << row.name;
    }
    // A header cut short by the peer going away.
    nettest::write_all(sv_[1], "\x81");
    // Shutting down only the write side gives the reader its end of stream while sv_[1] stays open
    // for TearDown.
    shutdown(sv_[1], SHUT_WR);
    EXPECT_EQ(run({sv_[0], "WS_READ"}), std::vector<std::string>{"-1"});
}

// A socket-table handle names its socket; other values are descriptors.
TEST_F(WebSocket, TableHandleNamesItsSocket) {
    // Slot 0 is also the number of standard input. If the opcode took it for a descriptor, the
    // ping would not arrive at sv_[1].
    const int32_t slot = sock_alloc(sv_[0]);
    ASSERT_EQ(slot, 0);
    EXPECT_EQ(run({slot, "WS_PING"}), std::vector<std::string>{"1"});
    sock_fds[slot] = -1;  // the fixture closes the descriptor
    EXPECT_EQ(nettest::read_some(sv_[1], 2), std::string("\x89\x00", 2));
}

}  // namespace
