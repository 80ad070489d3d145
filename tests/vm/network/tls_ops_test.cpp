// TLS client opcodes and saving an HTTP response body, against TLS servers
// of the test on 127.0.0.1 that only a throwaway authority vouches for.
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/fs/durable_file.h"
#include "platform/tls/tls_client.h"
#include "tests/services/net/net_test_support.h"
#include "tests/support/file_size_limit.h"
#include "tests/vm/network/network_rows.h"

namespace {

// Fixture for the tests that need a TLS peer. The authority is made once for each suite, while the
// certificate and the scratch directory are new for each test. The two parameterized fixtures
// below inherit the suite hooks and the same static pointer, which works because suites run one
// after another and each deletes and clears it at its end.
class TlsOps : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pki_ = new nettest::TestPki(); }
    static void TearDownTestSuite() {
        delete pki_;
        pki_ = nullptr;
    }
    void SetUp() override {
        // With false the certificate is one the test authority vouches for. The refusal test
        // passes true to get one that the client must reject.
        cert_ = pki_->issue("localhost", false);
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/vantel_tls_ops_XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override {
        // Connection slots belong to the process, not to one program, so whatever a test left open
        // is closed here. ConnectWriteReadClose expects its first handle to be 0 and depends on
        // this.
        for (int32_t s = 0; s < TLS_SLOTS; ++s) vantel_tls_close(s);
        X509_free(cert_);
        std::filesystem::remove_all(dir_);
    }
    ProgramSpec spec(std::vector<ProgItem> items) {
        ProgramSpec s(std::move(items));
        // OpenSSL's default trust lookup honours this variable, so the client accepts certificates
        // from the test authority. A program run without it would fail at TLS_CONNECT.
        s.env = {{"SSL_CERT_FILE", pki_->ca_file()}};
        return s;
    }
    // A missing file gives a marker and not an empty string, so that an expected "" means the file
    // exists and is empty.
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return "<missing>";
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    static nettest::TestPki* pki_;
    X509* cert_ = nullptr;
    std::string dir_;
};

nettest::TestPki* TlsOps::pki_ = nullptr;

TEST_F(TlsOps, ConnectWriteReadClose) {
    // The handler answers one request and returns. The request text must end in a blank line for
    // the read to finish.
    nettest::TlsServer server(cert_, pki_->server_key(),
                              [](SSL* ssl) { nettest::ssl_write_all(ssl, "echo:" + nettest::ssl_read_request(ssl)); });
    // DUP keeps a copy of the handle as the first result, since STORE_SLOT0 pops the other. The
    // write counts 6 bytes, and a read of 3 takes "ech" and leaves the rest for later. A maximum
    // of 0 gives an empty string, and a maximum of 2000000 returns what has come without waiting
    // for more. After the close, which pushes 1, the same handle gives -1 for both read and write.
    const ProgramResult r = run_program(spec({Str("localhost"),
                                              server.port(),
                                              "TLS_CONNECT",
                                              "DUP",
                                              "STORE_SLOT0",
                                              "LOAD_SLOT0",
                                              Str("hi\r\n\r\n"),
                                              "TLS_WRITE",
                                              "LOAD_SLOT0",
                                              3,
                                              "TLS_READ",
                                              "LOAD_SLOT0",
                                              0,
                                              "TLS_READ",
                                              "LOAD_SLOT0",
                                              2000000,
                                              "TLS_READ",
                                              "LOAD_SLOT0",
                                              "TLS_CLOSE",
                                              "LOAD_SLOT0",
                                              10,
                                              "TLS_READ",
                                              "LOAD_SLOT0",
                                              Str("x"),
                                              "TLS_WRITE"}));
    EXPECT_EQ(r.shown, (std::vector<std::string>{"0", "6", "'ech'", "'o:hi\r\n\r\n'", "''", "1", "-1", "-1"}));
}

TEST_F(TlsOps, UntrustedServerAndBadOperandsAreRefused) {
    X509* self = pki_->issue("localhost", true);
    {
        // The handler is empty because the client should break off during the handshake.
        nettest::TlsServer server(self, pki_->server_key(), [](SSL*) {});
        EXPECT_EQ(run_program(spec({Str("localhost"), server.port(), "TLS_CONNECT"})).shown,
                  std::vector<std::string>{"-1"});
    }
    // Freed only after the block above has destroyed the server that was given this certificate.
    X509_free(self);
    // In order: a host that is not a string, a write to slot 16, a write whose data is not a
    // string, and a read from slot -1 all give -1. Closing slot 99 still gives 1, so a program
    // cannot learn from TLS_CLOSE whether anything was open.
    EXPECT_EQ(run_program(spec({5, 443, "TLS_CONNECT", 16, Str("x"), "TLS_WRITE", 0, 5, "TLS_WRITE", -1, 10, "TLS_READ",
                                99, "TLS_CLOSE"}))
                  .shown,
              (std::vector<std::string>{"-1", "-1", "-1", "-1", "1"}));
}

struct BodyRow {
    const char* name;
    std::string response;
    // A positive value caps the saved bytes. Zero and negative values set no cap, as the rows Ok
    // and LargeBody show.
    int32_t max;
    // The number of bytes saved, the negated status when it is not 2xx, or 0 when no complete
    // response header was found.
    std::string shown;
    std::string file;
};

// Only the parameter interface is added, because TlsOps already derives from testing::Test and
// TestWithParam would bring in a second copy of that base.
class TlsBody : public TlsOps, public ::testing::WithParamInterface<BodyRow> {};

TEST_P(TlsBody, SavesTheBodyOfA2xxResponse) {
    const BodyRow& row = GetParam();
    // The lambda captures a copy, so the server's handler does not depend on locals of this test.
    const std::string response = row.response;
    nettest::TlsServer server(cert_, pki_->server_key(), [response](SSL* ssl) {
        (void)nettest::ssl_read_request(ssl);
        // In two writes, so the headers' end may fall across records.
        const size_t half = response.size() / 2;
        nettest::ssl_write_all(ssl, response.substr(0, half));
        nettest::ssl_write_all(ssl, response.substr(half));
    });
    const std::string path = dir_ + "/body.out";
    // POP drops the byte count of TLS_WRITE, so the stack ends with just the result of the save
    // and that of the read after it.
    const ProgramResult r =
        run_program(spec({Str("localhost"), server.port(), "TLS_CONNECT", "STORE_SLOT0", "LOAD_SLOT0",
                          Str("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"), "TLS_WRITE", "POP", "LOAD_SLOT0", Str(path),
                          row.max, "TLS본문저장", "LOAD_SLOT0", 10, "TLS_READ"}));  // the connection is closed by now
    EXPECT_EQ(r.shown, (std::vector<std::string>{row.shown, "-1"}));
    // The path did not exist before, so an expected "" shows that a refused download still leaves
    // an empty file there.
    EXPECT_EQ(slurp(path), row.file);
}

// A TLS record holds at most 16384 bytes of data, so this body cannot arrive in one record and the
// save has to loop.
const std::string kBig(40000, 'b');

// MaxCutsTheBody counts what was saved, 3, and not the 5 bytes sent, and it shows that 201 is
// accepted like 200.
INSTANTIATE_TEST_SUITE_P(
    Rows, TlsBody,
    ::testing::Values(BodyRow{"Ok", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 0, "5", "hello"},
                      BodyRow{"LargeBody", "HTTP/1.1 200 OK\r\n\r\n" + kBig, -1, "40000", kBig},
                      BodyRow{"MaxCutsTheBody", "HTTP/1.1 201 Created\r\n\r\nhello", 3, "3", "hel"},
                      BodyRow{"NotFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!", 0, "-404", ""},
                      BodyRow{"NoStatusLine", "junk\r\n\r\nbody", 0, "0", ""},
                      BodyRow{"HeadersNeverEnd", "HTTP/1.1 200 OK\r\nX: y\r\n", 0, "0", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A file already at the path keeps what it held until a whole body is in
// hand: a refused, broken or cut download, or a disk that fills, leaves it as
// it was; a whole body replaces it and the file keeps its permissions.
struct KeepRow {
    const char* name;
    std::function<void(SSL*)> send;  // what the server answers to the request
    rlim_t file_limit;               // 0: none; else the disk fills past it
    std::string shown;
    std::string file;
};

class TlsBodyOverOldFile : public TlsOps, public ::testing::WithParamInterface<KeepRow> {};

TEST_P(TlsBodyOverOldFile, OldFileStaysUntilTheWholeBodyIsInHand) {
    const KeepRow& row = GetParam();
    const auto send = row.send;
    nettest::TlsServer server(cert_, pki_->server_key(), [send](SSL* ssl) {
        (void)nettest::ssl_read_request(ssl);
        send(ssl);
    });
    const std::string path = dir_ + "/notes.txt";
    { std::ofstream(path, std::ios::binary) << "earlier notes"; }
    // The mode is set explicitly so that the check at the end does not depend on the umask, and a
    // replacement created with default permissions would be noticed.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ProgramResult r;
    {
        // The limit is held in a pointer so that it exists only for rows that ask for one. The
        // inner block destroys it right after the program, before the checks.
        std::unique_ptr<FileSizeLimit> limit;
        if (row.file_limit > 0) {
            limit = std::make_unique<FileSizeLimit>(row.file_limit);
            ASSERT_TRUE(limit->ok());
        }
        r = run_program(spec({Str("localhost"), server.port(), "TLS_CONNECT", "STORE_SLOT0", "LOAD_SLOT0",
                              Str("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"), "TLS_WRITE", "POP", "LOAD_SLOT0",
                              Str(path), 0, "TLS본문저장"}));
    }
    EXPECT_EQ(r.shown, std::vector<std::string>{row.shown});
    EXPECT_EQ(slurp(path), row.file);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

void answer(SSL* ssl, const std::string& bytes) { nettest::ssl_write_all(ssl, bytes); }

// CutShort writes the header name in lower case with two spaces before the number, so the length
// must be found in that form too. DiskFills allows 4096 bytes for a body of 40000, so writing
// fails after it has begun.
INSTANTIATE_TEST_SUITE_P(
    Rows, TlsBodyOverOldFile,
    ::testing::Values(
        KeepRow{"WholeBodyReplaces",
                [](SSL* ssl) { answer(ssl, "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nnew notes"); }, 0, "9",
                "new notes"},
        KeepRow{"NotFound", [](SSL* ssl) { answer(ssl, "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!"); }, 0,
                "-404", "earlier notes"},
        KeepRow{"HeadersNeverEnd", [](SSL* ssl) { answer(ssl, "HTTP/1.1 200 OK\r\nX: y\r\n"); }, 0, "0",
                "earlier notes"},
        // The server hangs up after 5 of the 10 bytes it announced.
        KeepRow{"CutShort", [](SSL* ssl) { answer(ssl, "HTTP/1.1 200 OK\r\ncontent-length:  10\r\n\r\nhello"); }, 0,
                "-1", "earlier notes"},
        // A record that does not decrypt: the connection fails mid body.
        KeepRow{"BrokenRecord",
                [](SSL* ssl) {
                    // These bytes arrive properly encrypted, so the failure comes when part of the
                    // body has already been received.
                    answer(ssl, "HTTP/1.1 200 OK\r\n\r\n" + std::string(20000, 'x'));
                    // An application-data record of 64 bytes whose tag cannot match.
                    const std::string junk = std::string("\x17\x03\x03\x00\x40", 5) + std::string(64, 'U');
                    // Written to the descriptor itself, past the SSL object, so the bytes go out
                    // unencrypted. The record header announces 00 40, which is 64 bytes, and with
                    // its own 5 bytes that makes 69.
                    ASSERT_EQ(::write(SSL_get_fd(ssl), junk.data(), junk.size()), 69);
                },
                0, "-1", "earlier notes"},
        KeepRow{"DiskFills", [](SSL* ssl) { answer(ssl, "HTTP/1.1 200 OK\r\n\r\n" + std::string(40000, 'b')); }, 4096,
                "-1", "earlier notes"},
        // A chunked body has no length to check against; its end is the end.
        KeepRow{
            "ChunkedEndsWithTheStream",
            [](SSL* ssl) {
                // Content-Length 99 must be ignored next to the chunked encoding, or this body
                // would count as cut short. The chunk framing is saved as received: 3 + 5 + 3 + 2
                // = 13 bytes.
                answer(
                    ssl,
                    "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
            },
            0, "13", "3\r\nabc\r\n0\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Where no replacement can be made beside the file (here every name the
// writer would try is taken), an existing file is rewritten in place, and
// only once the whole body is in hand.
TEST_F(TlsOps, BodyRewritesTheFileInPlaceWhereNoReplacementCanBeMade) {
    struct Case {
        const char* name;
        std::string response;
        std::string shown, file;
    };
    // Both responses carry the same three bytes. Only the announced length differs, and with 30
    // the old text must survive although the file would be rewritten in place.
    const Case cases[] = {
        {"Whole", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nnew", "3", "new"},
        {"CutShort", "HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\nnew", "-1", "earlier notes"},
    };
    for (const Case& c : cases) {
        const std::string response = c.response;
        nettest::TlsServer server(cert_, pki_->server_key(), [response](SSL* ssl) {
            (void)nettest::ssl_read_request(ssl);
            nettest::ssl_write_all(ssl, response);
        });
        const std::string path = dir_ + "/notes.txt";
        { std::ofstream(path, std::ios::binary) << "earlier notes"; }
        constexpr uint64_t kSeed = 0x5eed;
        // Seeding makes the temporary names predictable. The eight drawn here are created as
        // files, and seeding again with the same value makes the writer draw the same names and
        // find each one taken.
        durable_seed_temp_names(kSeed);
        std::vector<std::string> taken;
        for (int i = 0; i < 8; ++i) taken.push_back(durable_temp_name(path));
        for (const std::string& t : taken) std::ofstream(t) << "taken";
        durable_seed_temp_names(kSeed);
        const ProgramResult r = run_program(spec({Str("localhost"), server.port(), "TLS_CONNECT", "STORE_SLOT0",
                                                  "LOAD_SLOT0", Str("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"),
                                                  "TLS_WRITE", "POP", "LOAD_SLOT0", Str(path), 0, "TLS본문저장"}));
        EXPECT_EQ(r.shown, std::vector<std::string>{c.shown}) << c.name;
        EXPECT_EQ(slurp(path), c.file) << c.name;
        // The writer must neither overwrite nor clean up files that it did not create itself.
        for (const std::string& t : taken) EXPECT_EQ(slurp(t), "taken") << c.name;
        for (const std::string& t : taken) std::filesystem::remove(t);
    }
}

TEST_F(TlsOps, BodyPathMustBeAStringAndFileOpenFailureCloses) {
    nettest::TlsServer server(cert_, pki_->server_key(),
                              [](SSL* ssl) { nettest::ssl_write_all(ssl, "HTTP/1.1 200 OK\r\n\r\nx"); });
    // The first save fails on its path operand before it touches the connection, so the next read
    // still gets the whole response, headers included. The second save has a valid string but a
    // directory that does not exist. That failure closes the connection, and the last read gives
    // -1.
    const ProgramResult r = run_program(spec({Str("localhost"), server.port(), "TLS_CONNECT", "STORE_SLOT0",
                                              "LOAD_SLOT0", 5, 0, "TLS본문저장",  // not a path: stays open
                                              "LOAD_SLOT0", 100, "TLS_READ", "LOAD_SLOT0", Str(dir_ + "/no/such/dir/f"),
                                              0, "TLS본문저장", "LOAD_SLOT0", 100, "TLS_READ"}));
    EXPECT_EQ(r.shown, (std::vector<std::string>{"-1", "'HTTP/1.1 200 OK\r\n\r\nx'", "-1", "-1"}));
}

}  // namespace
