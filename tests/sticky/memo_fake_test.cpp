/*
 * Checks the memo service fake in two ways. Most tests send requests through the product's own
 * transport to the fixture's server, whose clock and accounts they set directly, and compare
 * status and JSON body. Tokens come from a login answer and go back with later merges, so a login
 * has to succeed first. The last test instead spawns the standalone server program, learns its
 * port from a pipe, fetches one page over plain HTTP and then TLS, and ends it with SIGTERM.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/http/http_client.h"
#include "sticky/memo_transport.h"
#include "tests/sticky/sticky_fixture.h"
#include "tests/sticky/test_pki.h"

extern char** environ;

namespace {

struct Answer {
    int status;
    std::string body;
};

Answer post(uint16_t port, const char* path, const std::string& body, const char* token = nullptr) {
    MemoEndpoint ep;
    ep.host = "127.0.0.1";
    ep.port = port;
    ep.tls = false;
    int status = 0;
    char* out = memo_request_to(ep, path, body.c_str(), token, &status);
    // The text is copied before the buffer is freed. A null result becomes "<null>", since a
    // std::string cannot be built from a null pointer.
    Answer a{status, out ? out : "<null>"};
    std::free(out);
    return a;
}

class StickyMemoFake : public StickyTest {};

TEST_F(StickyMemoFake, AccountsAndTokens) {
    const std::string body = "{\"owner\":\"qzt\",\"password\":\"pw58204736\"}";
    // A fixed clock makes the expiry predictable: 1787000000 plus the default lifetime of 3600
    // seconds is the 1787003600 expected below.
    server_.set_now(1787000000);
    EXPECT_EQ(post(server_.port(), "/api/auth/login", body).status, 401);
    Answer reg = post(server_.port(), "/api/auth/register", body);
    EXPECT_EQ(reg.status, 200);
    EXPECT_EQ(reg.body, "{\"ok\":true}");
    Answer again = post(server_.port(), "/api/auth/register", body);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body, "{\"ok\":false}");
    EXPECT_EQ(post(server_.port(), "/api/auth/login", "{\"owner\":\"qzt\",\"password\":\"wrong\"}").status, 401);
    Answer login = post(server_.port(), "/api/auth/login", body);
    ASSERT_EQ(login.status, 200);
    std::string token;
    ASSERT_TRUE(memo_fake::json_string(login.body, "token", &token));
    // owner.exp.n.8 hex, and "exp" repeats the expiry.
    EXPECT_EQ(token.rfind("qzt.1787003600.", 0), 0u) << token;
    // Counts what follows the last dot: in "qzt.1787003600.1.abcdef01" that dot is at index 16 of
    // 25 characters, and 25 - 16 - 1 = 8.
    EXPECT_EQ(token.size() - token.rfind('.') - 1, 8u) << token;
    EXPECT_EQ(memo_fake::json_int(login.body, "exp", 0), 1787003600);

    const std::string merge = "{\"key\":\"sticky\",\"items\":[],\"deleted\":[]}";
    EXPECT_EQ(post(server_.port(), "/api/merge", merge).status, 401);
    // The right form and a distant expiry are not enough: the server accepts only tokens it has
    // issued.
    EXPECT_EQ(post(server_.port(), "/api/merge", merge, "qzt.9999999999.1.00000000").status, 401);
    Answer ok = post(server_.port(), "/api/merge", merge, token.c_str());
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "{\"ok\":true,\"items\":[],\"deleted\":[]}");
    // The expiry second itself is already too late; a token holds only while the clock is below
    // it.
    server_.set_now(1787003600);  // the token's expiry
    EXPECT_EQ(post(server_.port(), "/api/merge", merge, token.c_str()).status, 401);
}

TEST_F(StickyMemoFake, MergeKeepsNewerItemPerId) {
    server_.add_account("qzt", "pw");
    Answer login = post(server_.port(), "/api/auth/login", "{\"owner\":\"qzt\",\"password\":\"pw\"}");
    std::string token;
    ASSERT_TRUE(memo_fake::json_string(login.body, "token", &token));
    auto merge = [&](const std::string& items) {
        return post(server_.port(), "/api/merge", "{\"key\":\"sticky\",\"items\":[" + items + "],\"deleted\":[]}",
                    token.c_str());
    };
    // The text of b is a lone closing brace, so splitting the array by counting braces without
    // regard to strings would cut that item short.
    merge("{\"id\":\"a\",\"ts\":5,\"text\":\"v5\"},{\"id\":\"b\",\"ts\":1,\"text\":\"}\"}");
    merge("{\"id\":\"a\",\"ts\":4,\"text\":\"v4\"}");
    // Stamp 4 lost to the stored 5, and 6 now wins. The replaced item keeps its place ahead of b,
    // because the answer follows the order of first storing.
    Answer a = merge("{\"id\":\"a\",\"ts\":6,\"text\":\"v6\"}");
    EXPECT_EQ(a.body,
              "{\"ok\":true,\"items\":[{\"id\":\"a\",\"ts\":6,\"text\":\"v6\"},"
              "{\"id\":\"b\",\"ts\":1,\"text\":\"}\"}],\"deleted\":[]}");
}

TEST(StickyMemoFakeProcess, ServesUntilSigterm) {
    char tmpl[] = "/tmp/vantel-memo-fake-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    TestPki pki;
    ASSERT_TRUE(make_test_pki(dir, &pki));
    for (bool tls : {false, true}) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::string exe = MEMO_FAKE_SERVER_PATH;
        std::vector<std::string> args = {exe, "--port", "0"};
        if (tls) args.insert(args.end(), {"--tls", pki.server_cert, pki.server_key});
        std::vector<char*> argv;
        // These pointers lead into the strings of args, so args must not change until the spawn is
        // done.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        // With the parent's write end closed, a child that exits without printing gives end of
        // file; otherwise the read below would wait forever.
        close(out[1]);
        FILE* f = fdopen(out[0], "r");
        unsigned port = 0;
        // Blocks until the child has printed its port, which the system chose because of "--port
        // 0".
        ASSERT_EQ(std::fscanf(f, "%u", &port), 1);
        std::fclose(f);
        EXPECT_GT(port, 0u);

        HttpRequest req;
        req.host = "127.0.0.1";
        req.port = static_cast<uint16_t>(port);
        req.tls = tls;
        req.ca_file = pki.ca_cert;
        req.path = "/api/greeting?lang=ko";
        HttpResponse res = http_perform(req);
        EXPECT_EQ(res.status, 200) << tls;
        EXPECT_EQ(res.body, "{\"text\":\"오늘도 좋은 하루 되세요\"}") << tls;

        ASSERT_EQ(kill(pid, SIGTERM), 0);
        int wstatus = 0;
        ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
        // A process killed by the signal's default action would not count as exited, so this
        // proves that the program handles SIGTERM and ends by itself.
        EXPECT_TRUE(WIFEXITED(wstatus)) << tls;
        EXPECT_EQ(WEXITSTATUS(wstatus), 0) << tls;
    }
    // rmdir removes only an empty folder, so the generated files go first.
    for (const std::string& p : {pki.ca_cert, pki.server_cert, pki.server_key, pki.selfsigned_cert, pki.selfsigned_key})
        unlink(p.c_str());
    rmdir(dir.c_str());
}

}  // namespace
