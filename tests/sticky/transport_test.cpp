#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

#include "platform/http/http_client.h"
#include "sticky/memo_transport.h"
#include "tests/sticky/sticky_fixture.h"
#include "tests/sticky/test_pki.h"

namespace {

// ---- endpoint settings from the environment -------------------------------

struct EnvCase {
    const char* name;
    const char* host;  // null: unset
    const char* port;
    const char* plain;
    std::string want_host;  // "" = the built-in host
    int want_port;
    bool want_tls;
    friend void PrintTo(const EnvCase& c, std::ostream* os) { *os << c.name; }
};

class StickyEndpointEnv : public ::testing::TestWithParam<EnvCase> {
protected:
    void TearDown() override {
        unsetenv("VANTEL_MEMO_HOST");
        unsetenv("VANTEL_MEMO_PORT");
        unsetenv("VANTEL_MEMO_PLAIN");
    }
    static void set_or_unset(const char* var, const char* value) {
        if (value) setenv(var, value, 1);
        else unsetenv(var);
    }
};

TEST_P(StickyEndpointEnv, ReadsSettings) {
    const EnvCase& c = GetParam();
    set_or_unset("VANTEL_MEMO_HOST", c.host);
    set_or_unset("VANTEL_MEMO_PORT", c.port);
    set_or_unset("VANTEL_MEMO_PLAIN", c.plain);
    MemoEndpoint ep = memo_endpoint_from_env();
    EXPECT_EQ(ep.host, c.want_host.empty() ? std::string(memo_default_host()) : c.want_host);
    EXPECT_EQ(ep.port, c.want_port);
    EXPECT_EQ(ep.tls, c.want_tls);
}

const std::string k127(127, 'h');
const std::string k128(128, 'h');

INSTANTIATE_TEST_SUITE_P(
    StickyMemo, StickyEndpointEnv,
    ::testing::Values(EnvCase{"AllUnset", nullptr, nullptr, nullptr, "", 443, true},
                      EnvCase{"Host127Used", k127.c_str(), nullptr, nullptr, k127, 443, true},
                      EnvCase{"Host128Default", k128.c_str(), nullptr, nullptr, "", 443, true},
                      EnvCase{"HostEmptyDefault", "", nullptr, nullptr, "", 443, true},
                      EnvCase{"Port8080", nullptr, "8080", nullptr, "", 8080, true},
                      EnvCase{"PortLettersZero", nullptr, "abc", nullptr, "", 0, true},
                      EnvCase{"Port70000Wraps", nullptr, "70000", nullptr, "", 4464, true},
                      EnvCase{"Port16CharsDefault", nullptr, "0000000000008080", nullptr, "", 443, true},
                      EnvCase{"Port15CharsTaken", nullptr, "000000000008080", nullptr, "", 8080, true},
                      EnvCase{"Plain1", nullptr, nullptr, "1", "", 443, false},
                      EnvCase{"Plain10", nullptr, nullptr, "10", "", 443, false},
                      EnvCase{"Plain0", nullptr, nullptr, "0", "", 443, true},
                      EnvCase{"PlainYes", nullptr, nullptr, "yes", "", 443, true},
                      EnvCase{"PlainTrue", nullptr, nullptr, "true", "", 443, true},
                      EnvCase{"PlainEmpty", nullptr, nullptr, "", "", 443, true},
                      EnvCase{"Plain8CharsIgnored", nullptr, nullptr, "11111111", "", 443, true}),
    [](const auto& info) { return info.param.name; });

// ---- requests against the fake service -----------------------------------

class StickyTransport : public StickyTest {
protected:
    MemoEndpoint local() const {
        MemoEndpoint ep;
        ep.host = "127.0.0.1";
        ep.port = server_.port();
        ep.tls = false;
        return ep;
    }
    // Posts to /x and gives the body ("<null>" for null).
    std::string post(const MemoEndpoint& ep, const char* token, int* status) {
        char* body = memo_request_to(ep, "/x", "{\"a\":1}", token, status);
        std::string out = body ? body : "<null>";
        std::free(body);
        return out;
    }
};

TEST_F(StickyTransport, SendsOnlyContentTypeAndBearerHeaders) {
    struct {
        const char* token;
        bool bearer;
    } cases[] = {{nullptr, false}, {"", false}, {"qzt.9.1.abcd", true}};
    for (const auto& c : cases) {
        server_.clear_log();
        int status = -1;
        char* body = memo_request("/api/merge", "{\"k\":1}", c.token, &status);
        std::free(body);
        auto log = server_.requests();
        ASSERT_EQ(log.size(), 1u);
        const auto& h = log[0].headers;
        EXPECT_EQ(log[0].method, "POST");
        EXPECT_EQ(log[0].body, "{\"k\":1}");
        EXPECT_EQ(h.at("content-type"), "application/json");
        EXPECT_EQ(h.at("user-agent"), "VantelSticky/2.0.0-beta");
        EXPECT_EQ(h.count("expect"), 0u);
        EXPECT_EQ(h.count("accept"), 0u);
        EXPECT_EQ(h.count("authorization"), c.bearer ? 1u : 0u);
        if (c.bearer) {
            EXPECT_EQ(h.at("authorization"), std::string("Bearer ") + c.token);
        }
    }
}

TEST_F(StickyTransport, GivesBodyAndStatusOfAnyAnswer) {
    struct {
        int status;
        std::string body;
    } cases[] = {{401, "{\"ok\":false,\"error\":\"token\"}"}, {200, ""}, {503, "busy"}};
    for (const auto& c : cases) {
        memo_fake::Fault f;
        f.status = c.status;
        f.body = c.body;
        server_.set_fault("/x", f);
        int status = -1;
        EXPECT_EQ(post(local(), nullptr, &status), c.body);
        EXPECT_EQ(status, c.status);
    }
}

TEST_F(StickyTransport, ReassemblesBodiesFromChunks) {
    struct {
        size_t size;
        size_t chunk;
        int pause_ms;
    } cases[] = {{8191, 1, 0}, {8191, 4096, 1}, {8192, 7, 0}, {8192, 4096, 2}, {1 << 20, 4096, 0}, {1 << 20, 1000, 0}};
    for (const auto& c : cases) {
        std::string want(c.size, 'a');
        for (size_t i = 0; i < want.size(); i += 97) want[i] = static_cast<char>('b' + i % 20);
        memo_fake::Fault f;
        f.status = 200;
        f.body = want;
        f.chunk_bytes = c.chunk;
        f.pause_ms = c.pause_ms;
        server_.set_fault("/x", f);
        int status = -1;
        std::string got = post(local(), nullptr, &status);
        EXPECT_EQ(got.size(), want.size()) << c.size << "/" << c.chunk;
        EXPECT_TRUE(got == want) << c.size << "/" << c.chunk;
        EXPECT_EQ(status, 200);
    }
}

TEST_F(StickyTransport, EndlessBodyGivesNullWithStatus) {
    memo_fake::Fault f;
    f.status = 200;
    f.endless = true;
    server_.set_fault("/x", f);
    int status = -1;
    EXPECT_EQ(post(local(), nullptr, &status), "<null>");
    EXPECT_EQ(status, 200);
}

// An answer whose body breaks off, by a reset or by a close short of the
// announced length, is no answer at all, wherever it breaks.
TEST_F(StickyTransport, BodyCutShortGivesNullAndZero) {
    const std::string body = "{\"ok\":true,\"items\":[{\"id\":\"a\",\"ts\":1}]}";
    struct {
        const char* name;
        bool reset;
        long cut_after;
    } cases[] = {{"ResetAtStart", true, 0},   {"ResetMidway", true, 12},   {"ResetBeforeLastByte", true, 38},
                 {"ClosedAtStart", false, 0}, {"ClosedMidway", false, 12}, {"ClosedBeforeLastByte", false, 38}};
    ASSERT_EQ(body.size(), 39u);
    for (const auto& c : cases) {
        memo_fake::Fault f;
        f.status = 200;
        f.body = body;
        f.cut_after = c.cut_after;
        f.reset = c.reset;
        server_.set_fault("/x", f);
        int status = -1;
        EXPECT_EQ(post(local(), nullptr, &status), "<null>") << c.name;
        EXPECT_EQ(status, 0) << c.name;
    }
    // The whole body, then the close: an answer.
    memo_fake::Fault whole;
    whole.status = 200;
    whole.body = body;
    whole.cut_after = 39;
    server_.set_fault("/x", whole);
    int status = -1;
    EXPECT_EQ(post(local(), nullptr, &status), body);
    EXPECT_EQ(status, 200);
}

TEST_F(StickyTransport, NoAnswerGivesNullAndZero) {
    enum Kind { kStall, kCloseBeforeHeaders, kClosedPort, kBadHost };
    for (Kind kind : {kStall, kCloseBeforeHeaders, kClosedPort, kBadHost}) {
        MemoEndpoint ep = local();
        ep.limits.stall_ms = 1000;  // keeps the stalled case short
        memo_fake::Fault f;
        f.stall = kind == kStall;
        f.close_before_headers = kind == kCloseBeforeHeaders;
        server_.set_fault("/x", f);
        if (kind == kClosedPort) ep.port = static_cast<uint16_t>(closed_port());
        if (kind == kBadHost) ep.host = "127.0.0.1/evil?";
        int status = -1;
        EXPECT_EQ(post(ep, nullptr, &status), "<null>") << kind;
        EXPECT_EQ(status, 0) << kind;
    }
}

// A server that keeps a request alive without finishing it cannot hold the
// caller: the request ends by itself once a limit runs out, and counts as no
// answer. The limits are shortened here; the cases only need their order.
TEST_F(StickyTransport, SlowServersEndAtTheLimitsAsNoAnswer) {
    struct {
        const char* name;
        int dribble_ms;  // 0: the server reads the request and stays silent
        long stall_ms, total_ms;
        double min_s, max_s;  // when the request may end
    } cases[] = {
        // A byte every 0.1 s is progress, so only the overall limit ends it.
        {"DribbleHitsTotal", 100, 600, 1500, 1.4, 4.0},
        {"SilenceHitsStall", 0, 800, 20000, 0.7, 4.0},
    };
    for (const auto& c : cases) {
        memo_fake::Fault f;
        f.status = 200;
        f.dribble_ms = c.dribble_ms;
        f.stall = c.dribble_ms == 0;
        server_.set_fault("/x", f);
        MemoEndpoint ep = local();
        ep.limits.stall_ms = c.stall_ms;
        ep.limits.total_ms = c.total_ms;
        int status = -1;
        auto start = std::chrono::steady_clock::now();
        std::string got = post(ep, nullptr, &status);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(got, "<null>") << c.name;
        EXPECT_EQ(status, 0) << c.name;
        EXPECT_GE(took, c.min_s) << c.name;
        EXPECT_LE(took, c.max_s) << c.name;
    }
}

// Quitting ends a request under way at once, and later ones never start.
TEST_F(StickyTransport, CancelAndAbortEndRequestsAtOnce) {
    memo_fake::Fault f;
    f.stall = true;
    server_.set_fault("/x", f);
    HttpRequest req;
    req.method = "POST";
    req.host = "127.0.0.1";
    req.port = server_.port();
    req.tls = false;
    req.path = "/x";
    // Limits far beyond any wait of this case: only the cancel can end it.
    constexpr long kLimitMs = 120000;
    req.limits = {kLimitMs, kLimitMs, kLimitMs, kLimitMs};
    std::atomic<bool> cancel{false}, returned{false};
    req.cancel = &cancel;
    std::thread canceller([&] {
        // Once the server has the request, it is under way.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
        while (server_.count("/x") == 0 && !returned && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    HttpResponse res = http_perform(req);
    const auto took = std::chrono::steady_clock::now() - start;
    returned = true;
    canceller.join();
    EXPECT_EQ(server_.count("/x"), 1u) << "cancelled before the request was under way";
    EXPECT_TRUE(res.timed_out);
    EXPECT_EQ(res.status, 0);
    // No limit can end it before kLimitMs.
    EXPECT_LT(took, std::chrono::milliseconds(kLimitMs)) << "a limit ended it, not the cancel";

    server_.clear_faults();
    server_.clear_log();
    http_abort_all();
    int status = -1;
    EXPECT_EQ(post(local(), nullptr, &status), "<null>");
    EXPECT_EQ(status, 0);
    http_abort_reset();
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_EQ(post(local(), nullptr, &status), "{\"ok\":false}");
}

TEST_F(StickyTransport, HostCannotCarryUserOrPath) {
    for (const char* host : {"user@127.0.0.1", "127.0.0.1/api/auth/login#", "127.0.0.1?a=b", "127.0.0.1 x"}) {
        server_.clear_log();
        MemoEndpoint ep = local();
        ep.host = host;
        int status = -1;
        EXPECT_EQ(post(ep, nullptr, &status), "<null>") << host;
        EXPECT_EQ(status, 0) << host;
        EXPECT_EQ(server_.requests().size(), 0u) << host;
    }
}

class StickyTlsTransport : public StickyTransport {
protected:
    void SetUp() override {
        StickyTransport::SetUp();
        ASSERT_TRUE(make_test_pki(root_, &pki_));
    }
    TestPki pki_;
};

TEST_F(StickyTlsTransport, VerifiesCertificateAndName) {
    struct {
        const char* name;
        bool self_signed;
        bool trust_ca;
        const char* host;
        int want_status;
    } cases[] = {
        {"TrustedCa", false, true, "127.0.0.1", 200},
        {"TrustedCaByName", false, true, "localhost", 200},
        {"SelfSigned", true, true, "127.0.0.1", 0},
        {"UnknownCa", false, false, "127.0.0.1", 0},
    };
    for (const auto& c : cases) {
        memo_fake::Server tls;
        memo_fake::Options opts;
        opts.cert_file = c.self_signed ? pki_.selfsigned_cert : pki_.server_cert;
        opts.key_file = c.self_signed ? pki_.selfsigned_key : pki_.server_key;
        ASSERT_TRUE(tls.start(opts));
        MemoEndpoint ep;
        ep.host = c.host;
        ep.port = tls.port();
        ep.tls = true;
        if (c.trust_ca) ep.extra_ca_file = pki_.ca_cert;
        memo_fake::Fault f;
        f.status = 200;
        f.body = "{\"ok\":true}";
        tls.set_fault("/x", f);
        int status = -1;
        std::string got = post(ep, nullptr, &status);
        EXPECT_EQ(status, c.want_status) << c.name;
        EXPECT_EQ(got, c.want_status ? "{\"ok\":true}" : "<null>") << c.name;
        tls.stop();
    }
}

TEST_F(StickyTlsTransport, PlainClientToTlsServerGetsNoAnswer) {
    memo_fake::Server tls;
    ASSERT_TRUE(tls.start({0, pki_.server_cert, pki_.server_key}));
    MemoEndpoint ep = local();
    ep.port = tls.port();
    ep.limits.stall_ms = 1000;
    int status = -1;
    EXPECT_EQ(post(ep, nullptr, &status), "<null>");
    EXPECT_EQ(status, 0);
}

TEST_F(StickyTransport, GetReachesGreetingAndVersion) {
    struct {
        const char* path;
        const char* want;
    } cases[] = {{"/api/greeting?lang=ko", "{\"text\":\"오늘도 좋은 하루 되세요\"}"},
                 {"/api/greeting?lang=en", "{\"text\":\"Have a good day\"}"},
                 {"/api/sticker/version", "{\"version\":\"2.0.0-beta\"}"}};
    for (const auto& c : cases) {
        HttpRequest req;
        req.host = "127.0.0.1";
        req.port = server_.port();
        req.tls = false;
        req.path = c.path;
        HttpResponse res = http_perform(req);
        EXPECT_TRUE(res.ok) << c.path;
        EXPECT_EQ(res.status, 200) << c.path;
        EXPECT_EQ(res.body, c.want) << c.path;
    }
}

}  // namespace
