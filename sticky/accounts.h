// Accounts at the memo service: the owner-name rule, the login (register as a
// fallback), the bearer token and its expiry test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The token of the last successful login ("" = nobody logged in) and its
// owner. Only a successful memo_login_or_register writes them.
extern char g_memo_token[512];
extern char g_memo_owner[128];

// 1 when name is 1..64 bytes of A-Z a-z 0-9 _ -; -1 otherwise.
int sync_owner_valid(const char* name);

// Field k (from 0) of the dot-separated token into out[size]; "" when the
// token has fewer fields.
void sync_token_field(const char* token, int k, char* out, size_t size);

// 1 when the token's expiry field (field 1) is missing, not all digits or not
// later than now; -1 while it is valid. Expiries past 64 bits saturate.
int sync_token_expired(const char* token, int64_t now);

// Logs in; after a failed first login registers and logs in once more.
// 1: logged in (token and owner set, credentials saved); 0: no answer or a
// server error on the second login; -1: refused, or an invalid owner (no
// request made).
int memo_login_or_register(const char* owner, const char* password);

// The network half of memo_login_or_register, safe on any thread: result 1
// with the token, 0 or -1 as above.
struct LoginOutcome {
    int result = 0;
    std::string token;
};
LoginOutcome memo_login_exchange(const char* owner, const char* password);
// The window thread's half: on result 1 sets g_memo_token and g_memo_owner
// and saves the credentials. Gives the result.
int memo_login_apply(const char* owner, const char* password, const LoginOutcome& outcome);
// memo_login_or_register with its requests on the network worker; done gets
// the result on the window's thread, after the globals are set.
void memo_login_async(const std::string& owner, const std::string& password, std::function<void(int)> done);

// Tests only: empties g_memo_token and g_memo_owner.
void accounts_reset();
