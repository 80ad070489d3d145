// TLS client opcodes and saving an HTTP response body, against TLS servers
// of the test on 127.0.0.1 that only a throwaway authority vouches for.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/tls/tls_client.h"
#include "tests/services/net/net_test_support.h"
#include "tests/vm/network/network_rows.h"

namespace {

class TlsOps : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pki_ = new nettest::TestPki(); }
    static void TearDownTestSuite() {
        delete pki_;
        pki_ = nullptr;
    }
    void SetUp() override {
        cert_ = pki_->issue("localhost", false);
        char tmpl[] = "/tmp/vantel_tls_ops_XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override {
        for (int32_t s = 0; s < TLS_SLOTS; ++s) vantel_tls_close(s);
        X509_free(cert_);
        std::filesystem::remove_all(dir_);
    }
    ProgramSpec spec(std::vector<ProgItem> items) {
        ProgramSpec s(std::move(items));
        s.env = {{"SSL_CERT_FILE", pki_->ca_file()}};
        return s;
    }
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
    nettest::TlsServer server(cert_, pki_->server_key(),
                              [](SSL* ssl) { nettest::ssl_write_all(ssl, "echo:" + nettest::ssl_read_request(ssl)); });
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
        nettest::TlsServer server(self, pki_->server_key(), [](SSL*) {});
        EXPECT_EQ(run_program(spec({Str("localhost"), server.port(), "TLS_CONNECT"})).shown,
                  std::vector<std::string>{"-1"});
    }
    X509_free(self);
    EXPECT_EQ(run_program(spec({5, 443, "TLS_CONNECT", 16, Str("x"), "TLS_WRITE", 0, 5, "TLS_WRITE", -1, 10, "TLS_READ",
                                99, "TLS_CLOSE"}))
                  .shown,
              (std::vector<std::string>{"-1", "-1", "-1", "-1", "1"}));
}

struct BodyRow {
    const char* name;
    std::string response;
    int32_t max;
    std::string shown;
    std::string file;
};

class TlsBody : public TlsOps, public ::testing::WithParamInterface<BodyRow> {};

TEST_P(TlsBody, SavesTheBodyOfA2xxResponse) {
    const BodyRow& row = GetParam();
    const std::string response = row.response;
    nettest::TlsServer server(cert_, pki_->server_key(), [response](SSL* ssl) {
        (void)nettest::ssl_read_request(ssl);
        // In two writes, so the headers' end may fall across records.
        const size_t half = response.size() / 2;
        nettest::ssl_write_all(ssl, response.substr(0, half));
        nettest::ssl_write_all(ssl, response.substr(half));
    });
    const std::string path = dir_ + "/body.out";
    const ProgramResult r =
        run_program(spec({Str("localhost"), server.port(), "TLS_CONNECT", "STORE_SLOT0", "LOAD_SLOT0",
                          Str("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"), "TLS_WRITE", "POP", "LOAD_SLOT0", Str(path),
                          row.max, "TLS본문저장", "LOAD_SLOT0", 10, "TLS_READ"}));  // the connection is closed by now
    EXPECT_EQ(r.shown, (std::vector<std::string>{row.shown, "-1"}));
    EXPECT_EQ(slurp(path), row.file);
}

const std::string kBig(40000, 'b');

INSTANTIATE_TEST_SUITE_P(
    Rows, TlsBody,
    ::testing::Values(BodyRow{"Ok", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 0, "5", "hello"},
                      BodyRow{"LargeBody", "HTTP/1.1 200 OK\r\n\r\n" + kBig, -1, "40000", kBig},
                      BodyRow{"MaxCutsTheBody", "HTTP/1.1 201 Created\r\n\r\nhello", 3, "3", "hel"},
                      BodyRow{"NotFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!", 0, "-404", ""},
                      BodyRow{"NoStatusLine", "junk\r\n\r\nbody", 0, "0", ""},
                      BodyRow{"HeadersNeverEnd", "HTTP/1.1 200 OK\r\nX: y\r\n", 0, "0", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TlsOps, BodyPathMustBeAStringAndFileOpenFailureCloses) {
    nettest::TlsServer server(cert_, pki_->server_key(),
                              [](SSL* ssl) { nettest::ssl_write_all(ssl, "HTTP/1.1 200 OK\r\n\r\nx"); });
    const ProgramResult r = run_program(spec({Str("localhost"), server.port(), "TLS_CONNECT", "STORE_SLOT0",
                                              "LOAD_SLOT0", 5, 0, "TLS본문저장",  // not a path: stays open
                                              "LOAD_SLOT0", 100, "TLS_READ", "LOAD_SLOT0", Str(dir_ + "/no/such/dir/f"),
                                              0, "TLS본문저장", "LOAD_SLOT0", 100, "TLS_READ"}));
    EXPECT_EQ(r.shown, (std::vector<std::string>{"-1", "'HTTP/1.1 200 OK\r\n\r\nx'", "-1", "-1"}));
}

}  // namespace
