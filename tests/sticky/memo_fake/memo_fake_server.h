// A memo service for tests: accounts, tokens and merge, on 127.0.0.1, plain
// or TLS, with per-path faults, a request log and a settable clock.
//
//   POST /api/auth/register  200 {"ok":true}, or 409 {"ok":false} when the
//                            account exists
//   POST /api/auth/login     200 {"ok":true,"token":"<owner>.<exp>.<n>.<8 hex>",
//                            "exp":<exp>}, or 401 {"ok":false}
//   POST /api/merge          Bearer token checked (401 otherwise); keeps the
//                            newer ts per id; answers {"ok":true,"items":[all
//                            of the owner's items],"deleted":[]}
//   GET  /api/greeting?lang=ko|en   {"text":"..."}
//   GET  /api/sticker/version       {"version":"2.0.0-beta"}
// One connection at a time, one request per connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace memo_fake {

// What to do instead of (or to) the normal answer of one path.
struct Fault {
    int status = 0;                   // non-zero: answer with this status
    std::optional<std::string> body;  // answer with this body
    size_t chunk_bytes = 0;           // > 0: chunked encoding, pieces this big
    int pause_ms = 0;                 // pause between pieces
    bool stall = false;               // read the request, never answer
    bool close_before_headers = false;
    bool endless = false;  // a chunked body that never ends
    // > 0: the head announces a long body, which then comes one byte this
    // many milliseconds apart, for as long as the client stays.
    int dribble_ms = 0;
    // >= 0: the head announces the whole body, of which only this many bytes
    // are sent before the connection ends: by a reset (RST) when reset is
    // set, else by a plain close (the client reads short).
    long cut_after = -1;
    bool reset = false;
    // The body comes with neither a length nor chunks: the connection's
    // plain close ends it, after cut_after bytes when that is >= 0.
    bool unframed = false;
    // The answer waits until release() is called for its path.
    bool hold = false;
    int times = -1;  // requests it applies to; -1: all of them
};

struct Request {
    std::string method;
    std::string path;                            // without the query
    std::string query;                           // behind '?', may be empty
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct Options {
    uint16_t port = 0;                // 0: any free port
    std::string cert_file, key_file;  // both set: TLS
};

class Server {
public:
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool start(const Options& opts = {});
    void stop();
    uint16_t port() const { return port_; }

    void set_fault(const std::string& path, const Fault& f);
    void clear_faults();
    // Lets the answers of path held by a hold fault go (this one and later
    // ones).
    void release(const std::string& path);
    // Requests of path that a hold fault is holding now.
    size_t holding(const std::string& path) const;

    // The server's clock for token expiry; 0 returns to real time.
    void set_now(int64_t t);
    int64_t now() const;
    void set_token_lifetime(int64_t seconds);

    std::vector<Request> requests() const;
    // Requests of path held by a stall or dribble fault that the client has
    // given up (closed) so far.
    size_t given_up(const std::string& path) const;
    size_t count(const std::string& path) const;
    void clear_log();

    void add_account(const std::string& owner, const std::string& password);
    // The stored items of an owner, in the order they were first stored.
    std::vector<std::string> items(const std::string& owner) const;
    void put_item(const std::string& owner, const std::string& item_json);

private:
    struct Item {
        std::string id;
        int64_t ts;
        std::string json;
    };
    struct Answer {
        int status;
        std::string body;
    };
    void serve();
    void handle(int fd);
    Answer route(const Request& req);
    Answer merge(const Request& req);
    void store_item(const std::string& owner, const std::string& json);
    void finish(const std::string& path);

    mutable std::mutex mu_;
    std::map<std::string, Fault> faults_;
    std::vector<Request> log_;
    std::map<std::string, size_t> given_up_;
    std::map<std::string, bool> released_;
    std::map<std::string, size_t> holding_;
    std::map<std::string, std::string> accounts_;
    std::map<std::string, std::pair<std::string, int64_t>> tokens_;
    std::map<std::string, std::vector<Item>> items_;
    int64_t now_ = 0;
    int64_t lifetime_ = 3600;
    uint64_t token_counter_ = 0;

    int listen_fd_ = -1;
    uint16_t port_ = 0;
    void* ssl_ctx_ = nullptr;  // SSL_CTX when serving TLS
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Reads the string value of "key" from a compact JSON text (first
// occurrence), unescaped; false when there is none.
bool json_string(const std::string& json, const std::string& key, std::string* out);
// Reads the integer of "key"; def when missing.
int64_t json_int(const std::string& json, const std::string& key, int64_t def);

}  // namespace memo_fake
