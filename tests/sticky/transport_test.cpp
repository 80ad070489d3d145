/*
 * Tests the memo transport and the HTTP client below it, from environment settings to what a
 * caller gets back. Most cases set a fault on a fake server, post to /x and compare body and
 * status; the slow-server cases use a hand-driven socket and a clock the test steps itself, and
 * the TLS cases start servers with freshly made certificates. A null body with status 0 stands for
 * no answer, while a null body with a real status marks one that never ended.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http_client.h"
#include "sticky/memo_transport.h"
#include "tests/sticky/sticky_fixture.h"
#include "tests/sticky/test_pki.h"

namespace {

// ---- endpoint settings from the environment -------------------------------

struct EnvCase {
    // Also used as the suffix of the generated test name, so it must be unique and made of letters
    // and digits.
    const char* name;
    const char* host;  // null: unset
    const char* port;
    const char* plain;
    std::string want_host;  // "" = the built-in host
    // The port after conversion, not the text: "70000" is expected as 70000 - 65536 = 4464, and
    // "abc" as 0. Length counts too: 8080 padded to 15 characters is taken, padded to 16 it gives
    // way to 443.
    int want_port;
    bool want_tls;
    // GoogleTest finds this by argument lookup and shows the case name in failures, where it would
    // otherwise dump the bytes of the struct.
    friend void PrintTo(const EnvCase& c, std::ostream* os) { *os << c.name; }
};

class StickyEndpointEnv : public ::testing::TestWithParam<EnvCase> {
protected:
    // The environment belongs to the whole process, so values left set would reach the tests that
    // run after this one.
    void TearDown() override {
        unsetenv("VANTEL_MEMO_HOST");
        unsetenv("VANTEL_MEMO_PORT");
        unsetenv("VANTEL_MEMO_PLAIN");
    }
    // Null and "" are different cases: null removes the variable, "" leaves it set but empty. The
    // 1 lets setenv replace a value that is already there.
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

// Two sides of the host length limit: 127 characters are used, 128 fall back to the built-in host.
// EnvCase keeps only the c_str() pointers, so these strings must live at namespace scope and stay
// unchanged.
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
        // The body is a malloc'd string that the caller frees. It is copied first, and null is
        // mapped to a marker because std::string cannot be built from null and an empty body has
        // to stay distinguishable from none.
        char* body = memo_request_to(ep, "/x", "{\"a\":1}", token, status);
        std::string out = body ? body : "<null>";
        std::free(body);
        return out;
    }
};

// Goes through memo_request, which takes no endpoint, unlike the tests that call post. A null
// token and an empty one must both leave the authorization header out.
TEST_F(StickyTransport, SendsOnlyContentTypeAndBearerHeaders) {
    struct {
        const char* token;
        bool bearer;
    } cases[] = {{nullptr, false}, {"", false}, {"qzt.9.1.abcd", true}};
    for (const auto& c : cases) {
        // Each case starts with an empty log, so the single entry checked below is its own.
        server_.clear_log();
        int status = -1;
        char* body = memo_request("/api/merge", "{\"k\":1}", c.token, &status);
        std::free(body);
        auto log = server_.requests();
        // Fatal, because log[0] is read next.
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

// An error status is still an answer: the body of a 401 or 503 reaches the caller unchanged. The
// 200 with an empty body must come back as "", not as "<null>".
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
        // Starts at -1, a value no case expects, so a call that leaves status unwritten fails the
        // check.
        int status = -1;
        EXPECT_EQ(post(local(), nullptr, &status), c.body);
        EXPECT_EQ(status, c.status);
    }
}

// Body sizes sit at 8191 and 8192 bytes and at 1 MiB, with chunks from a single byte to 4096 and,
// in some cases, pauses between them. 8192 in chunks of 7 leaves a last piece of 2 bytes, as 7 *
// 1170 = 8190.
TEST_F(StickyTransport, ReassemblesBodiesFromChunks) {
    struct {
        size_t size;
        size_t chunk;
        int pause_ms;
    } cases[] = {{8191, 1, 0}, {8191, 4096, 1}, {8192, 7, 0}, {8192, 4096, 2}, {1 << 20, 4096, 0}, {1 << 20, 1000, 0}};
    for (const auto& c : cases) {
        std::string want(c.size, 'a');
        // Marks every 97th byte with a letter that depends on its position, such as 'b' at 0 and
        // 's' at 97 (97 % 20 = 17), so lost, repeated or swapped chunks show up even when the size
        // is right.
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
        // Compared as a bool so that a mismatch does not print bodies of up to 1 MiB.
        EXPECT_TRUE(got == want) << c.size << "/" << c.chunk;
        EXPECT_EQ(status, 200);
    }
}

// The call has to give up by itself, since the server never finishes. The status that had already
// arrived is kept here, whereas a body that breaks off gives 0.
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
    // Ties the table to the text: 38 is one byte short, missing just the closing brace, and the 39
    // used further down is the whole body. Changing the body means changing those numbers.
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
    // The counterpart to the cases above: the same kind of cut placed after the last byte must not
    // spoil a complete answer.
    whole.status = 200;
    whole.body = body;
    whole.cut_after = 39;
    server_.set_fault("/x", whole);
    int status = -1;
    EXPECT_EQ(post(local(), nullptr, &status), body);
    EXPECT_EQ(status, 200);
}

// Four ways to get nothing back: a silent server, a close before the headers, a port nobody
// listens on and a host that is not a host name. The caller sees the same result for each. A
// failure prints the kind as a number, 0 for kStall up to 3 for kBadHost.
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

// Polls until `ready` holds; the bound only keeps a broken client from
// hanging the test.
void wait_until(const std::function<bool()>& ready) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!ready() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A server answering by hand: it takes one request, whole, and sends what
// the test says when the test says so.
class HandServer {
public:
    // Binds to port 0 on the loopback, which lets the kernel pick a free port, and reads the
    // choice back with getsockname. If any step fails port_ stays 0, which the test checks before
    // using it.
    HandServer() {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listen_ >= 0 && bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listen_, 1) == 0 &&
            getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~HandServer() {
        if (conn_ >= 0) close(conn_);
        if (listen_ >= 0) close(listen_);
    }
    // A copy would close the same descriptors a second time.
    HandServer(const HandServer&) = delete;
    HandServer& operator=(const HandServer&) = delete;

    uint16_t port() const { return port_; }
    // Accepts the connection and reads the request to the end of its body.
    bool take_request() {
        // Waits for a connection before accepting, so that a client that never connects gives
        // false after the bound and not a hang.
        if (!ready(listen_)) return false;
        conn_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        std::string got;
        // The request may arrive in pieces, so the text gathered so far is examined again after
        // each read. With the 7-byte body that post sends, it is whole once 4 + 7 bytes follow the
        // start of the blank line.
        for (;;) {
            const size_t head_end = got.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                const size_t at = got.find("Content-Length: ");
                // 16 is the length of "Content-Length: ". The search is case-sensitive, and a
                // request without that header counts as having no body.
                const size_t body = at == std::string::npos ? 0 : std::stoul(got.substr(at + 16));
                if (got.size() >= head_end + 4 + body) return true;
            }
            char buf[4096];
            // Also catches a failed accept4, which leaves conn_ negative.
            if (conn_ < 0 || !ready(conn_)) return false;
            const ssize_t n = read(conn_, buf, sizeof buf);
            // Zero means the client closed before its request was complete.
            if (n <= 0) return false;
            got.append(buf, static_cast<size_t>(n));
        }
    }
    bool send(const std::string& bytes) {
        // A short write counts as failure; the test sends only a few bytes at a time.
        return conn_ >= 0 && write(conn_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

private:
    // Something to read; the bound only keeps a broken client from hanging the test.
    static bool ready(int fd) {
        pollfd p{fd, POLLIN, 0};
        // poll also reports a hang-up or an error as 1; the accept or read that follows then deals
        // with it.
        return poll(&p, 1, 60000) == 1;
    }
    int listen_ = -1, conn_ = -1;
    uint16_t port_ = 0;
};

// A server that keeps a request alive without finishing it cannot hold the
// caller: the request ends once a limit runs out on the request's clock,
// which the test holds and steps, and counts as no answer. The stall limit
// counts from the last byte that came, the overall one from the start,
// whatever came since.
TEST_F(StickyTransport, SlowServersEndAtTheLimitsAsNoAnswer) {
    struct Step {
        // Absolute time since the start of the request, not a delay after the step before.
        int64_t at_ms;  // the clock is set to this
        bool byte;      // then the server sends one more byte of the body
        bool running;   // and the request is still under way
    };
    // Each limit is tried one millisecond early and then exactly. In StallCountsFromTheLastByte
    // the byte at 500 moves the 600 ms stall limit to 1100, so 1099 still runs. In
    // DribbleHitsTotal no gap between bytes reaches 600, yet the request ends at 1500 because the
    // total limit ignores progress.
    struct {
        const char* name;
        bool head;  // the server sends the head of a long answer at 0
        long stall_ms, total_ms;
        std::vector<Step> steps;
    } cases[] = {
        {"SilenceHitsStall", false, 800, 20000, {{799, false, true}, {800, false, false}}},
        {"SilenceAfterHeadHitsStall", true, 600, 20000, {{599, false, true}, {600, false, false}}},
        {"StallCountsFromTheLastByte",
         true,
         600,
         20000,
         {{500, true, true}, {1099, false, true}, {1100, false, false}}},
        {"DribbleHitsTotal",
         true,
         600,
         1500,
         {{500, true, true}, {1000, true, true}, {1499, true, true}, {1500, true, false}}},
    };
    for (const auto& c : cases) {
        HandServer hand;
        ASSERT_NE(hand.port(), 0) << c.name;
        // Shared with the request thread, which reads the clock while the test sets it, hence
        // atomic. They are declared before the thread and must outlive it, since the clock
        // function refers to them.
        std::atomic<int64_t> now{0};
        std::atomic<uint64_t> reads{0};
        MemoEndpoint ep = local();
        ep.port = hand.port();
        ep.limits.stall_ms = c.stall_ms;
        ep.limits.total_ms = c.total_ms;
        ep.limits.clock_ms = [&] {
            // Counting the reads tells the test how far the transfer has got without relying on
            // real time.
            reads.fetch_add(1);
            return now.load();
        };
        std::atomic<bool> done{false};
        // Plain variables written by the request thread, so the test reads them only after join.
        // The flag done covers the question of whether the request has ended.
        std::string got;
        int status = -1;
        std::thread request([&] {
            got = post(ep, nullptr, &status);
            done = true;
        });
        // Until the request ends, or the transfer has read the clock in three
        // more steps: the last of those began after what was sent before (on
        // the loopback a write is in the peer's queue when it returns) and
        // was judged at the clock as set.
        auto let_steps_pass = [&] {
            const uint64_t from = reads.load();
            wait_until([&] { return done || reads.load() >= from + 3; });
        };
        // No ASSERT until the request is joined below.
        const bool taken = hand.take_request();
        EXPECT_TRUE(taken) << c.name;
        if (taken && c.head) {
            // Announces a million bytes and sends one. The steps add a few more at most, so the
            // answer can never complete and only a limit can end it.
            EXPECT_TRUE(hand.send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n{")) << c.name;
        }
        // Lets the transfer take in the head while the clock still reads 0. Moving the clock
        // sooner could date that last byte later and shift the stall limit.
        let_steps_pass();
        for (size_t i = 0; taken && i < c.steps.size() && !done; ++i) {
            const Step& step = c.steps[i];
            // The clock is set before the byte goes out, so the byte counts as having come at this
            // step's time and not at the previous one.
            now = step.at_ms;
            if (step.byte) {
                EXPECT_TRUE(hand.send("{")) << c.name;
            }
            let_steps_pass();
            EXPECT_EQ(!done, step.running) << c.name << " at " << step.at_ms << " ms";
        }
        // The clock moves only when the test sets it, so without this a request still running
        // would keep join waiting.
        now = c.total_ms;  // whatever happened, the request ends
        request.join();
        EXPECT_EQ(got, "<null>") << c.name;
        EXPECT_EQ(status, 0) << c.name;
    }
}

// Quitting ends a request under way at once, and later ones never start.
TEST_F(StickyTransport, CancelAndAbortEndRequestsAtOnce) {
    // The server takes the request but never answers, which keeps it under way until the cancel
    // comes.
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
    req.limits = {kLimitMs, kLimitMs, kLimitMs, kLimitMs, {}};
    std::atomic<bool> cancel{false}, returned{false};
    // The request holds only a pointer, so the flag has to outlive http_perform.
    req.cancel = &cancel;
    // http_perform blocks the test's own thread, so the cancel has to come from another one.
    std::thread canceller([&] {
        // Once the server has the request, it is under way.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
        // Watching returned as well lets this thread stop early when http_perform comes back
        // before the server saw anything; join would otherwise wait out the two-minute bound.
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
    // A cancelled request is reported as timed out with status 0, the same way as one that got no
    // answer.
    EXPECT_TRUE(res.timed_out);
    EXPECT_EQ(res.status, 0);
    // No limit can end it before kLimitMs.
    EXPECT_LT(took, std::chrono::milliseconds(kLimitMs)) << "a limit ended it, not the cancel";

    // With the stall gone the server would answer, so the null below can only come from the abort;
    // the empty log then shows whether anything was sent.
    server_.clear_faults();
    server_.clear_log();
    http_abort_all();
    int status = -1;
    EXPECT_EQ(post(local(), nullptr, &status), "<null>");
    EXPECT_EQ(status, 0);
    // The abort stays in force until this reset. Leaving it out would make the last post here
    // fail, and requests of later tests in the same process too.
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
        // The base set-up has to run first, as the certificates go into root_, which comes from a
        // base class. If making them fails, the ASSERT keeps the test body from running.
        StickyTransport::SetUp();
        ASSERT_TRUE(make_test_pki(root_, &pki_));
    }
    TestPki pki_;
};

// SelfSigned carries the right names and the client knows the test CA, so only its missing CA
// signature can get it refused. UnknownCa uses the good server certificate but leaves out the CA
// file. TrustedCaByName connects as localhost, which matches the DNS entry of the certificate and
// not its CN.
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
        // A server of its own for each case, because certificate and key are handed over at start.
        // The two must come from the same pair.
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
        // The fault would answer 200 to every case, so status 0 with a null body means the client
        // refused the connection before accepting any answer.
        EXPECT_EQ(got, c.want_status ? "{\"ok\":true}" : "<null>") << c.name;
        tls.stop();
    }
}

// The reverse mismatch: the client speaks plain HTTP to a port that expects a TLS handshake.
// Whatever the server does with that must not be taken for an answer.
TEST_F(StickyTlsTransport, PlainClientToTlsServerGetsNoAnswer) {
    memo_fake::Server tls;
    ASSERT_TRUE(tls.start({0, pki_.server_cert, pki_.server_key}));
    MemoEndpoint ep = local();
    ep.port = tls.port();
    // Keeps the case short should both sides end up waiting for each other.
    ep.limits.stall_ms = 1000;
    int status = -1;
    EXPECT_EQ(post(ep, nullptr, &status), "<null>");
    EXPECT_EQ(status, 0);
}

// Calls http_perform directly and leaves method at its default, where the cancel test sets "POST".
// Bodies are compared byte for byte, so the Korean greeting also checks that UTF-8 text comes
// through unchanged.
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
