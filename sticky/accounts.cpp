/*
 * Exchanges an owner name and password for a bearer token and tests when that token runs out. A
 * login has two halves: memo_login_exchange makes the requests and returns a LoginOutcome without
 * touching the globals, and memo_login_apply copies the token and owner into them and saves the
 * credentials. memo_login_or_register runs both on the calling thread, while memo_login_async runs
 * the first on the network worker and passes the outcome on through a shared job.
 */
#include "sticky/accounts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "sticky/cred_store.h"
#include "sticky/json_text.h"
#include "sticky/memo_transport.h"
#include "sticky/net_worker.h"

char g_memo_token[512];
char g_memo_owner[128];

namespace {

// Plain ASCII ranges keep the locale out of the rule, and bytes from 0x80 up are refused.
bool owner_byte_ok(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Copies src into dst[size], cut to size - 1 bytes, the rest zero-filled.
void copy_zero_filled(char* dst, size_t size, const char* src) {
    // Zeroing first supplies the terminator and clears the tail of a longer earlier value. size
    // must be at least 1, since size - 1 would wrap at 0.
    std::memset(dst, 0, size);
    std::memcpy(dst, src, strnlen(src, size - 1));
}

// A login answer that gives a token: `"ok":true` and a non-empty "token".
bool login_succeeded(const char* answer, char* token, size_t size) {
    token[0] = '\0';
    if (!answer || !std::strstr(answer, "\"ok\":true")) return false;
    return sync_json_str(answer, "token", token, size) >= 0 && token[0] != '\0';
}

}  // namespace

int sync_owner_valid(const char* name) {
    if (!name) return -1;
    size_t len = std::strlen(name);
    if (len == 0 || len > 64) return -1;
    for (size_t i = 0; i < len; ++i)
        if (!owner_byte_ok(static_cast<unsigned char>(name[i]))) return -1;
    return 1;
}

void sync_token_field(const char* token, int k, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = '\0';
    if (!token || k < 0) return;
    const char* start = token;
    // Each round steps behind one more dot: for "a.1700.c" and k = 1, start ends at "1700.c" and
    // the next dot cuts it to "1700".
    for (int i = 0; i < k; ++i) {
        const char* dot = std::strchr(start, '.');
        if (!dot) return;
        start = dot + 1;
    }
    const char* end = std::strchr(start, '.');
    size_t len = end ? static_cast<size_t>(end - start) : std::strlen(start);
    if (len > size - 1) len = size - 1;
    std::memcpy(out, start, len);
    out[len] = '\0';
}

int sync_token_expired(const char* token, int64_t now) {
    char field[32];
    sync_token_field(token, 1, field, sizeof field);
    if (field[0] == '\0') return 1;
    // Saturates past 64 bits: such an expiry lies beyond any clock.
    int64_t exp = 0;
    for (const char* p = field; *p; ++p) {
        if (*p < '0' || *p > '9') return 1;
        int d = *p - '0';
        // The test comes before the multiplication, so nothing overflows: 922337203685477580
        // followed by 7 gives exactly INT64_MAX, followed by 8 it saturates. Once there, further
        // digits leave it there.
        exp = exp > (INT64_MAX - d) / 10 ? INT64_MAX : exp * 10 + d;
    }
    return exp > now ? -1 : 1;
}

LoginOutcome memo_login_exchange(const char* owner, const char* password) {
    LoginOutcome out;
    out.result = -1;
    if (sync_owner_valid(owner) != 1) return out;
    if (!password) password = "";
    char owner_esc[64], password_esc[128], body[512];
    sync_json_escape(owner, owner_esc, sizeof owner_esc);
    sync_json_escape(password, password_esc, sizeof password_esc);
    std::snprintf(body, sizeof body, "{\"owner\":\"%s\",\"password\":\"%s\"}", owner_esc, password_esc);

    char token[512];
    int status = 0;
    char* answer = memo_request("/api/auth/login", body, nullptr, &status);
    bool ok = login_succeeded(answer, token, sizeof token);
    std::free(answer);
    if (!ok) {
        // The answer to the registration is dropped unread, because an owner that already exists
        // may just as well log in; the second login alone decides.
        std::free(memo_request("/api/auth/register", body, nullptr, &status));
        answer = memo_request("/api/auth/login", body, nullptr, &status);
        ok = login_succeeded(answer, token, sizeof token);
        // A success status without a body to read (one too large to take) is
        // no answer rather than a refusal.
        if (!answer && status < 400) status = 0;
        std::free(answer);
    }
    // Both buffers hold the password, so they are wiped ahead of either return; explicit_bzero is
    // not optimised away as a plain memset could be.
    explicit_bzero(password_esc, sizeof password_esc);
    explicit_bzero(body, sizeof body);
    if (!ok) {
        // 503 gives 0, while 401, or a 200 whose body carries no token, gives -1.
        out.result = status == 0 || status >= 500 ? 0 : -1;
        return out;
    }
    out.result = 1;
    out.token = token;
    return out;
}

int memo_login_apply(const char* owner, const char* password, const LoginOutcome& outcome) {
    if (outcome.result != 1) return outcome.result;
    // The outcome's token came out of a 512-byte buffer, so it fits here uncut.
    copy_zero_filled(g_memo_token, sizeof g_memo_token, outcome.token.c_str());
    copy_zero_filled(g_memo_owner, sizeof g_memo_owner, owner);
    cred_save(owner, password ? password : "");
    return 1;
}

int memo_login_or_register(const char* owner, const char* password) {
    return memo_login_apply(owner, password, memo_login_exchange(owner, password));
}

namespace {

// Credentials handed to the worker; the password is wiped when the last
// copy of the job goes.
struct LoginJob {
    std::string owner, password;
    LoginOutcome outcome;
    ~LoginJob() {
        if (!password.empty()) explicit_bzero(password.data(), password.size());
    }
};

}  // namespace

void memo_login_async(const std::string& owner, const std::string& password, std::function<void(int)> done) {
    // Both callbacks share ownership of the job, so the strings behind c_str() outlive the caller,
    // and the second reads the outcome the first stored.
    auto job = std::make_shared<LoginJob>();
    job->owner = owner;
    job->password = password;
    net_run([job] { job->outcome = memo_login_exchange(job->owner.c_str(), job->password.c_str()); },
            [job, done] {
                int r = memo_login_apply(job->owner.c_str(), job->password.c_str(), job->outcome);
                if (done) done(r);
            });
}

void accounts_reset() {
    std::memset(g_memo_token, 0, sizeof g_memo_token);
    std::memset(g_memo_owner, 0, sizeof g_memo_owner);
}
