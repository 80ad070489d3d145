/*
 * Checks the account side of sync: owner names, token fields and expiry, and the login that falls
 * back to registering. The first three are plain functions run from tables. The login tests talk
 * to a fake server, which logs the requests and can be told to answer with faults, and then look
 * at the log, the global owner and token, and the stored credentials. A login returns 1 when it
 * has a session, -1 when it was refused and 0 when no usable answer came.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "sticky/accounts.h"
#include "sticky/cred_store.h"
#include "tests/sticky/sticky_fixture.h"

namespace {

struct OwnerCase {
    const char* name;
    std::string owner;
    int want;
    // Test output shows the case's name in place of the raw bytes of the struct.
    friend void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.name; }
};

class StickyOwner : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(StickyOwner, Checks) { EXPECT_EQ(sync_owner_valid(GetParam().owner.c_str()), GetParam().want); }

// An owner has 1 to 64 characters: 64 pass and 65 do not. Blanks, dots and bytes outside ASCII are
// refused. The case names become part of the test names, where GoogleTest accepts no blanks or
// punctuation.
INSTANTIATE_TEST_SUITE_P(StickyAccounts, StickyOwner,
                         ::testing::Values(OwnerCase{"Mixed", "qzt_win-1", 1},
                                           OwnerCase{"Exactly64", std::string(64, 'a'), 1},
                                           OwnerCase{"Korean", "사장님", -1}, OwnerCase{"Empty", "", -1},
                                           OwnerCase{"Space", "qzt win", -1}, OwnerCase{"Dot", "qzt.win", -1},
                                           OwnerCase{"Length65", std::string(65, 'a'), -1}),
                         [](const auto& info) { return info.param.name; });

struct ExpiryCase {
    const char* name;
    std::string token;
    int want;
    friend void PrintTo(const ExpiryCase& c, std::ostream* os) { *os << c.name; }
};

class StickyExpiry : public ::testing::TestWithParam<ExpiryCase> {};

// A fixed clock, so that the cases can sit exactly on the limit and one second past it.
constexpr int64_t kNow = 1787000000;

TEST_P(StickyExpiry, Tests) { EXPECT_EQ(sync_token_expired(GetParam().token.c_str(), kNow), GetParam().want); }

// The second field is the expiry time, and a token is expired from that very second on. A missing,
// empty or non-numeric field counts as expired too. A number too large for int64 is held at the
// maximum and so lies in the future.
INSTANTIATE_TEST_SUITE_P(StickyAccounts, StickyExpiry,
                         ::testing::Values(ExpiryCase{"OneSecondLeft", "qzt.1787000001.1.ab", -1},
                                           ExpiryCase{"ExactlyNow", "qzt.1787000000.1.ab", 1},
                                           ExpiryCase{"Garbage", "쓰레기", 1},
                                           ExpiryCase{"LetterInField", "qzt.17870000x1.1.ab", 1},
                                           ExpiryCase{"NoDot", "qzt", 1}, ExpiryCase{"EmptyField", "qzt..1", 1},
                                           ExpiryCase{"PastInt64Saturates", "qzt.99999999999999999999999.1", -1}),
                         [](const auto& info) { return info.param.name; });

TEST(StickyAccounts, TokenFields) {
    // Fields count from 0, and one that is missing or empty gives "". A size of 4 leaves room for
    // three characters and the terminator, so "abcdef" becomes "abc".
    struct {
        const char* token;
        int k;
        size_t size;
        const char* want;
    } cases[] = {{"qzt.123.4.ab", 0, 32, "qzt"},
                 {"qzt.123.4.ab", 1, 32, "123"},
                 {"qzt.123.4.ab", 3, 32, "ab"},
                 {"qzt.123.4.ab", 4, 32, ""},
                 {"qzt", 1, 32, ""},
                 {"", 0, 32, ""},
                 {"a..b", 1, 32, ""},
                 {"abcdef.1", 0, 4, "abc"}};
    for (const auto& c : cases) {
        // Nothing is set here beforehand, so the cases that want "" also prove that the terminator
        // is written when the field does not exist.
        char out[32];
        sync_token_field(c.token, c.k, out, c.size);
        EXPECT_STREQ(out, c.want) << c.token << " " << c.k;
    }
}

class StickyLogin : public StickyTest {
protected:
    std::string cred_owner() {
        char o[128], p[256];
        return cred_load(o, p) == 1 ? std::string(o) + "\n" + p : "<none>";
    }
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (const auto& r : server_.requests()) out.push_back(r.path);
        return out;
    }
};

// The full sequence: a login that brings no token, an attempt to register, and a second login
// whose answer decides the result.
const std::vector<std::string> kLoginRegisterLogin = {"/api/auth/login", "/api/auth/register", "/api/auth/login"};

TEST_F(StickyLogin, NewAccountRegistersThenLogsIn) {
    ASSERT_EQ(memo_login_or_register("qzt", "pw58204736"), 1);
    EXPECT_EQ(paths(), kLoginRegisterLogin);
    auto log = server_.requests();
    EXPECT_EQ(log[0].body, "{\"owner\":\"qzt\",\"password\":\"pw58204736\"}");
    EXPECT_EQ(log[1].body, log[0].body);
    EXPECT_EQ(log[2].body, log[0].body);
    // Logging in must not send a token along, as there is none yet.
    EXPECT_EQ(log[0].headers.count("authorization"), 0u);
    EXPECT_STREQ(g_memo_owner, "qzt");
    char owner_field[128];
    sync_token_field(g_memo_token, 0, owner_field, sizeof owner_field);
    EXPECT_STREQ(owner_field, "qzt");
    // Measured against the server's clock, since the server issued the token.
    EXPECT_EQ(sync_token_expired(g_memo_token, server_.now()), -1);
    EXPECT_EQ(cred_owner(), "qzt\npw58204736");
    // The file holds the password, so only its owner may read or write it.
    EXPECT_EQ(file_mode(data_dir() + "/cred.bin"), 0600);
}

TEST_F(StickyLogin, ExistingAccountNeedsOneRequest) {
    server_.add_account("qzt", "pw58204736");
    ASSERT_EQ(memo_login_or_register("qzt", "pw58204736"), 1);
    EXPECT_EQ(paths(), std::vector<std::string>{"/api/auth/login"});
}

// The name is checked before anything is sent, so the log stays empty and neither token nor
// credentials change.
TEST_F(StickyLogin, InvalidOwnerMakesNoRequest) {
    for (std::string owner : {std::string("사장님"), std::string(""), std::string("qzt win"), std::string(65, 'a')}) {
        EXPECT_EQ(memo_login_or_register(owner.c_str(), "pw58204736"), -1) << owner;
    }
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_STREQ(g_memo_token, "");
    EXPECT_EQ(cred_owner(), "<none>");
}

TEST_F(StickyLogin, LongOwnerIsCutInBodyButStoredWhole) {
    // 63 characters pass the owner check, but the request body carries only the first 62. The
    // global and the stored credentials keep all 63.
    std::string owner(63, 'q');
    ASSERT_EQ(memo_login_or_register(owner.c_str(), "pw58204736"), 1);
    auto log = server_.requests();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].body, "{\"owner\":\"" + std::string(62, 'q') + "\",\"password\":\"pw58204736\"}");
    EXPECT_EQ(std::string(g_memo_owner), owner);
    EXPECT_EQ(cred_owner(), owner + "\npw58204736");
}

TEST_F(StickyLogin, PasswordIsSentEscapedAndStoredRaw) {
    ASSERT_EQ(memo_login_or_register("qzt", "a\"b\\c"), 1);
    auto log = server_.requests();
    ASSERT_FALSE(log.empty());
    // In JSON the quote and the backslash each need a backslash in front; the stored copy must
    // stay as typed, or a later login would escape it twice.
    EXPECT_EQ(log[0].body, "{\"owner\":\"qzt\",\"password\":\"a\\\"b\\\\c\"}");
    EXPECT_EQ(cred_owner(), "qzt\na\"b\\c");
}

TEST_F(StickyLogin, LongPasswordIsCutAtWholeEscape) {
    // The escaped password gets 126 bytes. After 125 letters a quote would need two more, 127 in
    // all, so it is dropped whole and no lone backslash is left to swallow the closing quote.
    // After 124 letters it just fits.
    struct {
        std::string password;
        std::string sent;
    } cases[] = {{std::string(200, 'p'), std::string(126, 'p')},
                 {std::string(125, 'p') + "\"", std::string(125, 'p')},
                 {std::string(124, 'p') + "\"", std::string(124, 'p') + "\\\""}};
    for (const auto& c : cases) {
        // Makes log[0] the first login of this case and not of an earlier one.
        server_.clear_log();
        memo_login_or_register("qzt", c.password.c_str());
        auto log = server_.requests();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0].body, "{\"owner\":\"qzt\",\"password\":\"" + c.sent + "\"}");
    }
}

TEST_F(StickyLogin, EmptyTokenLeadsToRegisterAndSecondLogin) {
    memo_fake::Fault f;
    f.status = 200;
    f.body = "{\"ok\":true,\"token\":\"\"}";
    // Only the first login gets the empty token. The second reaches the account added below and
    // succeeds.
    f.times = 1;
    server_.add_account("qzt", "pw58204736");
    server_.set_fault("/api/auth/login", f);
    EXPECT_EQ(memo_login_or_register("qzt", "pw58204736"), 1);
    EXPECT_EQ(paths(), kLoginRegisterLogin);
}

TEST_F(StickyLogin, OkWithBlankIsRefused) {
    memo_fake::Fault f;
    f.status = 200;
    // The token's expiry is far off, so the blank after "ok": is the only thing that sets this
    // answer apart.
    f.body = "{\"ok\": true,\"token\":\"qzt.99999999999.1.ab\"}";
    server_.set_fault("/api/auth/login", f);
    EXPECT_EQ(memo_login_or_register("qzt", "pw58204736"), -1);
    EXPECT_STREQ(g_memo_token, "");
}

TEST_F(StickyLogin, UnreachableTriesThreeTimes) {
    memo_fake::Fault f;
    f.close_before_headers = true;
    server_.set_fault("/api/auth/login", f);
    server_.set_fault("/api/auth/register", f);
    EXPECT_EQ(memo_login_or_register("qzt", "pw58204736"), 0);
    // The failed attempts still reach the server and are logged, so a dropped connection does not
    // end the sequence early.
    EXPECT_EQ(paths(), kLoginRegisterLogin);
    point_at_closed_port();
    EXPECT_EQ(memo_login_or_register("qzt", "pw58204736"), 0);
    EXPECT_STREQ(g_memo_token, "");
    EXPECT_EQ(cred_owner(), "<none>");
}

TEST_F(StickyLogin, SecondLoginStatusDecides) {
    // An answer past what the program takes is cut off unread: no answer, not
    // a refusal of the password, unless its status refuses.
    const std::string huge = "{\"ok\":false}" + std::string(50u << 20, ' ');
    struct {
        int status;
        bool huge;
        int want;
    } cases[] = {{503, false, 0},  {500, false, 0}, {404, false, -1}, {401, false, -1},
                 {200, false, -1}, {200, true, 0},  {401, true, -1}};
    for (const auto& c : cases) {
        memo_fake::Fault f;
        f.status = c.status;
        f.body = c.huge ? huge : "{\"ok\":false}";
        server_.set_fault("/api/auth/login", f);
        EXPECT_EQ(memo_login_or_register("qzt", "pw58204736"), c.want) << c.status << " " << c.huge;
    }
    EXPECT_STREQ(g_memo_token, "");
}

TEST_F(StickyLogin, FailedLoginKeepsEarlierSession) {
    ASSERT_EQ(memo_login_or_register("qzt", "pw58204736"), 1);
    // A copy, because g_memo_token is the global that the next login could overwrite.
    std::string token = g_memo_token;
    EXPECT_EQ(memo_login_or_register("qzt", "wrong-password"), -1);
    EXPECT_EQ(std::string(g_memo_token), token);
    EXPECT_EQ(cred_owner(), "qzt\npw58204736");
}

}  // namespace
