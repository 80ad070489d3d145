// A small synchronous HTTP(S) client over libcurl: one easy handle per call,
// HTTP/1.1, certificate and host-name checks always on. Every request has
// hard time limits, so no server can hold a caller for longer than
// HttpLimits::total_ms, and a caller can end a request from another thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Time limits of one request, in milliseconds.
struct HttpLimits {
    long connect_ms = 8000;  // name resolution, connect and TLS handshake
    long send_ms = 8000;     // sending the request with no byte going out
    long stall_ms = 8000;    // waiting for the answer with no byte coming in
    long total_ms = 20000;   // the whole request, whatever the server does
    // The clock the limits are measured on, in milliseconds from any start;
    // empty: the steady clock. A test sets its own to step time, and libcurl's
    // own timers, which only know the real clock, are then left off. Read
    // once per step of the transfer.
    std::function<int64_t()> clock_ms;
};

struct HttpRequest {
    const char* method = "GET";  // "GET" or "POST"
    std::string host;            // set as the URL's host part only
    uint16_t port = 0;           // 0: the scheme's default port
    bool tls = true;
    std::string path = "/";  // may carry a "?query"
    const char* body = nullptr;
    size_t body_len = 0;
    std::vector<std::string> headers;  // "Name: value"
    std::string user_agent;
    HttpLimits limits;
    size_t max_body = 16u << 20;  // longer bodies fail
    std::string ca_file;          // extra trust anchor; "" = system store
    // When set and it turns true, the request ends within a few hundredths
    // of a second.
    const std::atomic<bool>* cancel = nullptr;
};

struct HttpResponse {
    int status = 0;   // 0 when no response headers arrived
    bool ok = false;  // true when the whole body was received
    bool too_big = false;
    bool timed_out = false;  // ended by a time limit or cancelled
    std::string body;        // what arrived (whole when ok)
};

// Runs one request. Proxies come from https_proxy and no_proxy only.
HttpResponse http_perform(const HttpRequest& req);

// Ends every request under way and makes later ones fail at once: the
// program is quitting and waits for nothing. Safe from any thread.
void http_abort_all();
// Tests only: lets requests run again after http_abort_all.
void http_abort_reset();
