#include "sticky/memo_transport.h"

#include <cstdlib>
#include <cstring>

#include "platform/http/http_client.h"

#ifndef VANTEL_MEMO_DEFAULT_HOST
#define VANTEL_MEMO_DEFAULT_HOST "memo.vantel.invalid"
#endif

namespace {

// The variable's value when it has 1 .. max_len characters; null otherwise.
const char* env_value(const char* name, size_t max_len) {
    const char* v = std::getenv(name);
    if (!v) return nullptr;
    size_t len = std::strlen(v);
    return len >= 1 && len <= max_len ? v : nullptr;
}

// Leading decimal number: blanks, an optional sign, digits; no digits gives
// 0. Only the low 16 bits are kept, so the arithmetic wraps in 32 bits.
uint16_t port_number(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    uint32_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) v = v * 10u + static_cast<uint32_t>(*s - '0');
    if (negative) v = 0u - v;
    return static_cast<uint16_t>(v & 0xFFFFu);
}

}  // namespace

const char* memo_default_host() { return VANTEL_MEMO_DEFAULT_HOST; }

MemoEndpoint memo_endpoint_from_env() {
    MemoEndpoint ep;
    const char* host = env_value("VANTEL_MEMO_HOST", 127);
    ep.host = host ? host : memo_default_host();
    const char* port = env_value("VANTEL_MEMO_PORT", 15);
    ep.port = port ? port_number(port) : 443;
    const char* plain = env_value("VANTEL_MEMO_PLAIN", 7);
    ep.tls = !(plain && plain[0] == '1');
    if (const char* limits = env_value("VANTEL_STICKY_TEST_LIMITS_MS", 32)) {
        char* end = nullptr;
        long stage = std::strtol(limits, &end, 10);
        long total = *end == ',' ? std::strtol(end + 1, &end, 10) : 0;
        if (*end == '\0' && stage >= 1 && stage <= 3600000 && total >= 1 && total <= 3600000) {
            ep.limits.connect_ms = ep.limits.send_ms = ep.limits.stall_ms = stage;
            ep.limits.total_ms = total;
        }
    }
    return ep;
}

char* memo_request_to(const MemoEndpoint& ep, const char* path, const char* body, const char* token, int* status) {
    if (status) *status = 0;
    HttpRequest req;
    req.method = "POST";
    req.host = ep.host;
    req.port = ep.port;
    req.tls = ep.tls;
    req.path = path ? path : "/";
    req.body = body ? body : "";
    req.body_len = std::strlen(req.body);
    req.user_agent = "VantelSticky/2.0.0-beta";
    req.limits = ep.limits;
    req.max_body = kMemoMaxBody;
    req.ca_file = ep.extra_ca_file;
    req.headers.push_back("Content-Type: application/json");
    if (token && token[0]) req.headers.push_back(std::string("Authorization: Bearer ") + token);

    HttpResponse res = http_perform(req);
    if (res.timed_out) return nullptr;
    // A body cut off part-way (a reset, a connection closed short of its
    // announced length) is no answer: what came may still read as a success
    // ("ok":true is near its start) and hold half of the items.
    if (res.status != 0 && !res.ok && !res.too_big) return nullptr;
    if (status) *status = res.status;
    // No response at all, or a body past the cap: nothing to give.
    if (res.status == 0 || res.too_big) return nullptr;
    char* out = static_cast<char*>(std::malloc(res.body.size() + 1));
    if (!out) return nullptr;
    std::memcpy(out, res.body.data(), res.body.size());
    out[res.body.size()] = '\0';
    return out;
}

char* memo_request(const char* path, const char* body, const char* token, int* status) {
    return memo_request_to(memo_endpoint_from_env(), path, body, token, status);
}
