// The TLS client against servers of the test on 127.0.0.1, trusting only a
// throwaway authority (SSL_CERT_FILE names it).
#include <sys/socket.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/tls/tls_client.h"
#include "tests/services/net/net_test_support.h"

namespace {

using nettest::ScopedEnv;
using nettest::TlsServer;

class TlsClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pki_ = new nettest::TestPki(); }
    static void TearDownTestSuite() {
        delete pki_;
        pki_ = nullptr;
    }
    void SetUp() override {
        good_ = pki_->issue("localhost", false);
        trust_ = std::make_unique<ScopedEnv>("SSL_CERT_FILE", pki_->ca_file());
    }
    void TearDown() override {
        for (int32_t s = 0; s < TLS_SLOTS; ++s) vantel_tls_close(s);
        X509_free(good_);
    }
    std::string read_text(int32_t slot, int32_t n) {
        std::string room(static_cast<size_t>(n), '\0');
        const int32_t r = vantel_tls_read(slot, room.data(), n);
        return r < 0 ? "<error>" : room.substr(0, static_cast<size_t>(r));
    }

    static nettest::TestPki* pki_;
    X509* good_ = nullptr;
    std::unique_ptr<ScopedEnv> trust_;
};

nettest::TestPki* TlsClient::pki_ = nullptr;

TEST_F(TlsClient, RoundTripWithPartialReadsAndCloseAlert) {
    TlsServer server(good_, pki_->server_key(), [](SSL* ssl) {
        const std::string req = nettest::ssl_read_request(ssl);
        nettest::ssl_write_all(ssl, "echo:" + req);
    });
    const int32_t slot = vantel_tls_connect("localhost", server.port());
    ASSERT_GE(slot, 0);
    ASSERT_LT(slot, TLS_SLOTS);
    EXPECT_EQ(vantel_tls_write(slot, "GET\r\n\r\n", 7), 7);
    // A read smaller than the record gives what fits; the rest comes next.
    EXPECT_EQ(read_text(slot, 3), "ech");
    EXPECT_EQ(read_text(slot, 100), "o:GET\r\n\r\n");
    // The server's close alert ends the stream: 0, also when asked again.
    EXPECT_EQ(read_text(slot, 100), "");
    EXPECT_EQ(read_text(slot, 100), "");
    vantel_tls_close(slot);
    EXPECT_FALSE(vantel_tls_in_use(slot));
}

TEST_F(TlsClient, DataSentRightAfterTheHandshakeIsReadFirst) {
    TlsServer server(good_, pki_->server_key(), [](SSL* ssl) { nettest::ssl_write_all(ssl, "hello"); });
    const int32_t slot = vantel_tls_connect("localhost", server.port());
    ASSERT_GE(slot, 0);
    EXPECT_EQ(read_text(slot, 64), "hello");
}

// Each row is a way a server hangs up without its close alert after sending
// "abc": the data still arrives, then the stream reads as ended (0), not as
// an error, and keeps doing so.
struct HangUpRow {
    const char* name;
    bool reset;  // RST instead of FIN
};

class TlsHangUp : public TlsClient, public ::testing::WithParamInterface<HangUpRow> {};

TEST_P(TlsHangUp, EndWithoutCloseAlertReadsAsZero) {
    const bool reset = GetParam().reset;
    TlsServer server(good_, pki_->server_key(), [reset](SSL* ssl) {
        nettest::ssl_write_all(ssl, "abc");
        nettest::ssl_read_request(ssl);  // the client has read "abc"
        SSL_set_quiet_shutdown(ssl, 1);  // no close alert goes out
        if (reset) {
            linger hard{1, 0};
            setsockopt(SSL_get_fd(ssl), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
    });
    const int32_t slot = vantel_tls_connect("localhost", server.port());
    ASSERT_GE(slot, 0);
    EXPECT_EQ(read_text(slot, 64), "abc");
    EXPECT_EQ(vantel_tls_write(slot, "go\r\n\r\n", 6), 6);
    EXPECT_EQ(read_text(slot, 64), "");
    EXPECT_EQ(read_text(slot, 64), "");
    EXPECT_TRUE(vantel_tls_in_use(slot));
}

INSTANTIATE_TEST_SUITE_P(Rows, TlsHangUp, ::testing::Values(HangUpRow{"Fin", false}, HangUpRow{"Reset", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A hang-up before the handshake completes is still a failed connect.
TEST_F(TlsClient, HangUpDuringHandshakeFailsTheConnect) {
    for (const bool reset : {false, true}) {
        nettest::TcpServer server([reset](int fd) {
            nettest::read_some(fd, 1);  // the client hello has begun
            if (reset) {
                linger hard{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            }
        });
        EXPECT_EQ(vantel_tls_connect("localhost", server.port()), -1) << reset;
        for (int32_t s = 0; s < TLS_SLOTS; ++s) EXPECT_FALSE(vantel_tls_in_use(s));
    }
}

// Each row is a connection the client must refuse; no slot may stay taken.
struct RefusedRow {
    const char* name;
    const char* cert_name;  // name the server's certificate is issued for
    bool self_signed;
    bool trust_our_ca;
    const char* host = "localhost";  // the name the client connects to
};

class TlsRefused : public TlsClient, public ::testing::WithParamInterface<RefusedRow> {};

TEST_P(TlsRefused, HandshakeFailsAndFreesTheSlot) {
    const RefusedRow row = GetParam();
    X509* cert = pki_->issue(row.cert_name, row.self_signed);
    ScopedEnv trust("SSL_CERT_FILE", row.trust_our_ca ? pki_->ca_file() : "/nonexistent/vantel-ca.pem");
    {
        TlsServer server(cert, pki_->server_key(), [](SSL* ssl) { nettest::ssl_write_all(ssl, "secret"); });
        EXPECT_EQ(vantel_tls_connect(row.host, server.port()), -1);
        for (int32_t s = 0; s < TLS_SLOTS; ++s) EXPECT_FALSE(vantel_tls_in_use(s));
        EXPECT_EQ(server.handshakes(), 0);
    }
    X509_free(cert);
}

INSTANTIATE_TEST_SUITE_P(Rows, TlsRefused,
                         ::testing::Values(RefusedRow{"SelfSigned", "localhost", true, true},
                                           RefusedRow{"WrongHostName", "other.example", false, true},
                                           RefusedRow{"AuthorityNotTrusted", "localhost", false, false},
                                           // An address is checked as an address, not as a name.
                                           RefusedRow{"AddressNotInCertificate", "localhost", false, true, "127.0.0.1"},
                                           RefusedRow{"AddressTextAsName", "127.0.0.1", false, true, "127.0.0.1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TlsClient, NoServerOrBadOperandsGiveMinusOne) {
    EXPECT_EQ(vantel_tls_connect("localhost", nettest::unused_port()), -1);
    EXPECT_EQ(vantel_tls_connect("localhost", 70000), -1);
    EXPECT_EQ(vantel_tls_connect("localhost", -1), -1);
    EXPECT_EQ(vantel_tls_connect("", 443), -1);
    EXPECT_EQ(vantel_tls_connect(nullptr, 443), -1);
    for (int32_t s = 0; s < TLS_SLOTS; ++s) EXPECT_FALSE(vantel_tls_in_use(s));
}

TEST_F(TlsClient, LargeWriteArrivesWhole) {
    std::string got_count;
    TlsServer server(good_, pki_->server_key(), [](SSL* ssl) {
        size_t total = 0;
        char room[16384];
        while (total < 40000) {
            const int r = SSL_read(ssl, room, sizeof room);
            if (r <= 0) break;
            for (int i = 0; i < r; ++i)
                if (room[i] != static_cast<char>('a' + (total + static_cast<size_t>(i)) % 26)) return;
            total += static_cast<size_t>(r);
        }
        nettest::ssl_write_all(ssl, "got " + std::to_string(total));
    });
    const int32_t slot = vantel_tls_connect("localhost", server.port());
    ASSERT_GE(slot, 0);
    std::string data(40000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(vantel_tls_write(slot, data.data(), 0), 0);
    EXPECT_EQ(vantel_tls_write(slot, data.data(), -5), 0);
    EXPECT_EQ(vantel_tls_write(slot, data.data(), 40000), 40000);
    EXPECT_EQ(read_text(slot, 64), "got 40000");
}

TEST_F(TlsClient, FreeAndOutOfRangeSlotsAreRefused) {
    char room[8];
    for (int32_t s : {0, 15, 16, -1, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(vantel_tls_read(s, room, 8), -1) << s;
        EXPECT_EQ(vantel_tls_write(s, "x", 1), -1) << s;
        vantel_tls_close(s);  // ignored
    }
}

TEST_F(TlsClient, SixteenSlotsThenRefusalThenReuse) {
    TlsServer server(good_, pki_->server_key(), [](SSL*) {});
    std::vector<int32_t> slots;
    for (int i = 0; i < TLS_SLOTS; ++i) slots.push_back(vantel_tls_connect("localhost", server.port()));
    for (int i = 0; i < TLS_SLOTS; ++i) EXPECT_EQ(slots[static_cast<size_t>(i)], i);
    EXPECT_EQ(vantel_tls_connect("localhost", server.port()), -1);
    EXPECT_EQ(server.accepted(), TLS_SLOTS);  // the 17th did not even connect
    vantel_tls_close(5);
    EXPECT_EQ(vantel_tls_connect("localhost", server.port()), 5);
}

}  // namespace
