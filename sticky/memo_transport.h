// The one road to the memo service: a synchronous HTTP POST of a JSON text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/http/http_client.h"

// Where the service is and how long a request may take.
struct MemoEndpoint {
    std::string host;
    uint16_t port = 443;  // 0: the scheme's default port
    bool tls = true;
    HttpLimits limits;          // 8 s per stage, 20 s in all
    std::string extra_ca_file;  // tests only: trust this CA file
};

// The endpoint from the environment, read anew at each call:
//   VANTEL_MEMO_HOST  1..127 characters, else the built-in host;
//   VANTEL_MEMO_PORT  1..15 characters, leading number (no digits: 0), low 16
//                     bits; otherwise 443;
//   VANTEL_MEMO_PLAIN 1..7 characters starting with '1': plain HTTP; else TLS.
// For tests only, VANTEL_STICKY_TEST_LIMITS_MS="<stage>,<total>" (two
// numbers of 1 .. 3600000) replaces the time limits, so that a test of a
// server that never answers need not wait out the real ones.
MemoEndpoint memo_endpoint_from_env();

// The built-in host name (a build setting).
const char* memo_default_host();

// Largest response body taken; a longer one gives null with the status kept.
constexpr size_t kMemoMaxBody = 16u << 20;

// Posts body to path with "Content-Type: application/json" and, when token is
// neither null nor empty, "Authorization: Bearer <token>". *status is 0 at
// entry and the HTTP status once a response arrived. Gives the body as a
// malloc'd terminated text the caller frees, or null (no response, a body
// past kMemoMaxBody, or a request ended by a time limit or cut off before
// its body was whole, which both leave *status at 0: a server too slow to
// finish, or one whose answer broke off, gave no answer).
char* memo_request_to(const MemoEndpoint& ep, const char* path, const char* body, const char* token, int* status);

// memo_request_to with the endpoint from the environment.
char* memo_request(const char* path, const char* body, const char* token, int* status);
