/*
 * Performs one blocking HTTP request with libcurl. http_perform checks for cancellation and a bad
 * host, builds the URL, sets the options and hands the transfer to run_with_limits, which steps it
 * until it finishes or a limit runs out. Meanwhile the callbacks fill the response body and count
 * header lines, and that count feeds the progress check. One process-wide flag ends running
 * requests and turns away new ones until it is reset.
 */
#include "platform/http/http_client.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

std::atomic<bool> g_abort_all{false};

// The once flag lets several threads make their first request together: one initialises libcurl
// and the others wait for it.
void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    std::string* body;
    size_t max;
    bool too_big = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    Sink* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    // Checked before appending, so the body never exceeds max. With max 10 and 8 bytes held, a
    // chunk of 3 makes 11 and is refused whole, leaving the 8; a chunk of 2 still fits.
    if (sink->body->size() + n > sink->max) {
        sink->too_big = true;
        return 0;  // makes libcurl stop with a write error
    }
    sink->body->append(data, n);
    return n;
}

// Counts the header lines as they arrive: they are progress as much as body
// bytes are.
size_t on_header(char*, size_t size, size_t count, void* user) {
    *static_cast<size_t*>(user) += 1;
    // Any other count would make libcurl abort the transfer.
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Builds the URL from its parts, so that a host holding "/", "@" or "?"
// cannot move the request to another path or user: libcurl refuses such a
// host name outright.
CURLU* build_url(const HttpRequest& req) {
    CURLU* u = curl_url();
    if (!u) return nullptr;
    std::string path = req.path.empty() ? "/" : req.path;
    std::string query;
    // Split at the first "?", as libcurl takes path and query as separate parts: "/a?b=1" becomes
    // "/a" and "b=1". Left in the path, the "?" would be escaped as an ordinary character.
    size_t q = path.find('?');
    if (q != std::string::npos) {
        query = path.substr(q + 1);
        path.resize(q);
    }
    bool ok = curl_url_set(u, CURLUPART_SCHEME, req.tls ? "https" : "http", 0) == CURLUE_OK && !req.host.empty() &&
              curl_url_set(u, CURLUPART_HOST, req.host.c_str(), 0) == CURLUE_OK &&
              curl_url_set(u, CURLUPART_PATH, path.c_str(), 0) == CURLUE_OK;
    // Port 0 leaves the default port of the scheme.
    if (ok && req.port != 0) ok = curl_url_set(u, CURLUPART_PORT, std::to_string(req.port).c_str(), 0) == CURLUE_OK;
    if (ok && !query.empty()) ok = curl_url_set(u, CURLUPART_QUERY, query.c_str(), 0) == CURLUE_OK;
    // Reading the URL back makes libcurl validate the whole of it.
    char* full = nullptr;
    if (ok) ok = curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK;
    curl_free(full);
    if (!ok) {
        curl_url_cleanup(u);
        return nullptr;
    }
    return u;
}

// Refuses separators, spaces and control characters. The unsigned char keeps bytes from 0x80 up
// from comparing as negative, so they pass here. An empty host passes too and is refused by
// build_url.
bool host_is_plain(const std::string& host) {
    for (unsigned char c : host)
        if (c == '/' || c == '@' || c == '?' || c == '#' || c == '\\' || c <= 0x20 || c == 0x7f) return false;
    return true;
}

bool cancelled(const HttpRequest& req) { return g_abort_all.load() || (req.cancel && req.cancel->load()); }

// Drives the transfer in steps of at most 50 ms and ends it when a limit
// runs out: libcurl's own time-outs cover the connection and the whole
// request, but not a server that sends a byte now and then, and a blocking
// perform could not be ended from outside.
CURLcode run_with_limits(CURLM* multi, CURL* c, const HttpRequest& req, const size_t* header_lines, bool* timed_out) {
    const HttpLimits& limits = req.limits;
    // The request may bring its own clock; otherwise the steady clock is used, which changes of
    // the system time do not move.
    auto clock_ms = [&limits]() -> int64_t {
        if (limits.clock_ms) return limits.clock_ms();
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    const int64_t start = clock_ms();
    int64_t last_move = start;
    bool connected = false;
    // Starting at -1, these differ from any real count, so the first look after connecting counts
    // as progress.
    curl_off_t last_up = -1, last_down = -1;
    size_t last_lines = 0;
    const curl_off_t body_len = static_cast<curl_off_t>(req.body ? req.body_len : 0);
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) return CURLE_FAILED_INIT;
        if (!running) {
            int left = 0;
            // No transfer is running any more; its result comes only through the message queue.
            while (CURLMsg* m = curl_multi_info_read(multi, &left))
                if (m->msg == CURLMSG_DONE && m->easy_handle == c) return m->data.result;
            return CURLE_RECV_ERROR;
        }
        // One reading per step: what the step saw is judged at one time.
        const int64_t now = clock_ms();
        // A cancelled request is reported just like one that ran out of total time.
        if (cancelled(req) || now - start >= limits.total_ms) {
            *timed_out = true;
            return CURLE_OPERATION_TIMEDOUT;
        }
        if (!connected) {
            curl_off_t at = 0;
            // For TLS this time stays 0 until the handshake is done, so connect_ms covers the
            // handshake as well as the TCP connection.
            curl_easy_getinfo(c, req.tls ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, &at);
            if (at > 0) {
                connected = true;
                last_move = now;
            } else if (now - start >= limits.connect_ms) {
                *timed_out = true;
                return CURLE_OPERATION_TIMEDOUT;
            }
        }
        if (connected) {
            curl_off_t up = 0, down = 0;
            curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &up);
            curl_easy_getinfo(c, CURLINFO_SIZE_DOWNLOAD_T, &down);
            if (up != last_up || down != last_down || *header_lines != last_lines) {
                last_up = up;
                last_down = down;
                last_lines = *header_lines;
                last_move = now;
            }
            // While the request body is going out, send_ms applies, then stall_ms. With a body of
            // 1000 bytes, 400 sent means send_ms and 1000 sent means stall_ms; a request without a
            // body uses stall_ms from the start.
            const long limit = up < body_len ? limits.send_ms : limits.stall_ms;
            if (now - last_move >= limit) {
                *timed_out = true;
                return CURLE_OPERATION_TIMEDOUT;
            }
        }
        // Returns early when a socket is ready; the 50 ms bound how long a cancellation or a
        // passed limit goes unnoticed.
        curl_multi_poll(multi, nullptr, 0, 50, nullptr);
    }
}

}  // namespace

HttpResponse http_perform(const HttpRequest& req) {
    HttpResponse res;
    global_init_once();
    if (cancelled(req)) {
        res.timed_out = true;
        return res;
    }
    if (!host_is_plain(req.host)) return res;
    std::unique_ptr<CURLU, UrlDeleter> url(build_url(req));
    if (!url) return res;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return res;
    CURL* c = curl.get();

    std::unique_ptr<curl_slist, ListDeleter> headers;
    auto add_header = [&](const std::string& h) {
        // On failure the append returns null and leaves the old list intact, still owned by
        // headers. On success the list usually keeps its head, so it is released first: a plain
        // reset would free the list just extended.
        curl_slist* l = curl_slist_append(headers.get(), h.c_str());
        if (l) {
            headers.release();
            headers.reset(l);
        }
        return l != nullptr;
    };
    // A name with nothing after the colon removes a header libcurl would add itself. Without
    // "Expect:" a larger POST could wait for a 100 reply before sending its body.
    bool ok = add_header("Expect:") && add_header("Accept:");
    for (const std::string& h : req.headers) ok = ok && add_header(h);
    if (!ok) return res;

    Sink sink{&res.body, req.max_body};
    curl_easy_setopt(c, CURLOPT_CURLU, url.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Keeps libcurl from using signals for its time-outs, which would not suit a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // A redirect is not followed; its 3xx status goes back to the caller.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!req.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, req.ca_file.c_str());
    // Only https_proxy and no_proxy choose a proxy; an empty proxy text turns
    // off libcurl's own reading of the other variables.
    const char* proxy = std::getenv("https_proxy");
    curl_easy_setopt(c, CURLOPT_PROXY, proxy ? proxy : "");
    const char* no_proxy = std::getenv("no_proxy");
    if (no_proxy) curl_easy_setopt(c, CURLOPT_NOPROXY, no_proxy);
    // libcurl's time-outs run on real time, so they are set only when the request has no clock of
    // its own; otherwise run_with_limits alone decides.
    if (!req.limits.clock_ms) {
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, req.limits.connect_ms);
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, req.limits.total_ms);
    }
    if (!req.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, req.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    size_t header_lines = 0;
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &header_lines);
    if (std::string(req.method) == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl does not copy the body, so req.body must stay valid until the transfer ends. A
        // null pointer here would make libcurl ask a read callback for the data, hence the empty
        // string.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body ? req.body : "");
        // The explicit size lets the body hold zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body ? req.body_len : 0));
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }

    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), c) != CURLM_OK) return res;
    CURLcode rc = run_with_limits(multi.get(), c, req, &header_lines, &res.timed_out);
    // The easy handle must leave the multi handle before either is cleaned up.
    curl_multi_remove_handle(multi.get(), c);
    // Covers libcurl's own time-outs, which run_with_limits passes on as a plain result.
    if (rc == CURLE_OPERATION_TIMEDOUT) res.timed_out = true;

    long code = 0;
    // Stays 0 when no response arrived.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    res.status = static_cast<int>(code);
    res.too_big = sink.too_big;
    // Tells only that the transfer completed: a 404 still gives ok with status 404, while a body
    // over the limit ends in a write error and does not.
    res.ok = rc == CURLE_OK && !res.timed_out;
    return res;
}

// Running requests see the flag at their next step, and later ones return at once with timed_out
// set, until http_abort_reset clears it.
void http_abort_all() { g_abort_all = true; }
void http_abort_reset() { g_abort_all = false; }
