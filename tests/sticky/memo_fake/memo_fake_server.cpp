/*
 * Plays a small HTTP/1.1 memo service on the loopback address, plain or over TLS, with faults that
 * can be set for each path. start() opens the listening socket and runs serve() on a thread of its
 * own, which passes one connection at a time to handle(): one request is read, logged, matched
 * with a fault, answered through route() and the connection closed. A stalled or held request
 * therefore keeps later clients waiting in the listen queue. Accounts, tokens, items, faults and
 * the log are shared with the calling threads under mu_, which is not held during network waits or
 * sleeps. stop() sets stop_, which those waits poll, and then joins the thread.
 */
#include "tests/sticky/memo_fake/memo_fake_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace memo_fake {

namespace {

// Checked before each further read, so the data held can pass this limit by up to one 8192-byte
// buffer before the request is refused.
constexpr size_t kMaxHead = 64 * 1024;

// One accepted connection, plain or TLS, over a non-blocking socket. Every
// wait polls in short steps so that stop() is never held up.
class Conn {
public:
    // Takes over fd and ssl, and the destructor releases both. The stop flag is kept by reference
    // and must outlive the connection.
    Conn(int fd, SSL* ssl, const std::atomic<bool>& stop) : fd_(fd), ssl_(ssl), stop_(stop) {}
    ~Conn() {
        if (ssl_) {
            // The closing message goes out through the socket, so this must come before close().
            // SSL_free leaves the descriptor open because SSL_set_fd does not hand over its
            // ownership.
            if (!cut_) SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
        close(fd_);
    }

    // Ends the connection where it stands, without TLS's closing message:
    // with reset, the close sends a reset (RST) instead of a FIN.
    void cut(bool reset) {
        cut_ = true;
        if (reset) {
            // Lingering with a zero timeout makes close() abort the connection and drop unsent
            // bytes, which is why handle() calls wait_acknowledged() first.
            linger l{1, 0};
            setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
    }

    bool handshake() {
        if (!ssl_) return true;
        for (;;) {
            int r = SSL_accept(ssl_);
            if (r == 1) return true;
            if (!wait_for(SSL_get_error(ssl_, r))) {
                // OpenSSL keeps its error queue per thread, and this thread goes on to serve other
                // connections, where leftovers would confuse SSL_get_error. With ssl_ null the
                // destructor neither sends a closing message on the unfinished session nor frees
                // it twice.
                ERR_clear_error();
                SSL_free(ssl_);
                ssl_ = nullptr;
                return false;
            }
        }
    }

    // Bytes read (> 0), 0 when the peer closed, -1 on error or stop.
    long read_some(char* buf, size_t n) {
        for (;;) {
            if (ssl_) {
                int r = SSL_read(ssl_, buf, static_cast<int>(n));
                if (r > 0) return r;
                int e = SSL_get_error(ssl_, r);
                if (e == SSL_ERROR_ZERO_RETURN) return 0;
                // A socket failure or an end without TLS's closing message can arrive as
                // SSL_ERROR_SYSCALL and is reported as a closed peer. Other errors, and a stop
                // while waiting, give -1.
                if (!wait_for(e)) return e == SSL_ERROR_SYSCALL ? 0 : -1;
            } else {
                ssize_t r = recv(fd_, buf, n, 0);
                if (r >= 0) return r;
                if (errno != EAGAIN && errno != EINTR) return -1;
                if (!wait_fd(POLLIN)) return -1;
            }
        }
    }

    // On false, part of the data may already have gone out. stop_ is looked at only when the
    // socket would block, so callers that write in an endless loop test it themselves.
    bool write_all(const char* buf, size_t n) {
        while (n > 0) {
            long w;
            if (ssl_) {
                int r = SSL_write(ssl_, buf, static_cast<int>(n));
                if (r <= 0) {
                    // buf and n are unchanged on the retry, as OpenSSL requires of a repeated
                    // SSL_write.
                    if (!wait_for(SSL_get_error(ssl_, r))) return false;
                    continue;
                }
                w = r;
            } else {
                ssize_t r = send(fd_, buf, n, MSG_NOSIGNAL);
                if (r < 0) {
                    if (errno != EAGAIN && errno != EINTR) return false;
                    if (!wait_fd(POLLOUT)) return false;
                    continue;
                }
                w = r;
            }
            buf += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
    bool write_all(const std::string& s) { return write_all(s.data(), s.size()); }

    // Waits until the peer has acknowledged every byte written (none left in
    // the send queue), or stop: then a reset drops nothing it was sent, since
    // what it received stays readable before the reset's error.
    void wait_acknowledged() {
        int queued = 0;
        // SIOCOUTQ counts bytes sent but not yet acknowledged as well as those not yet sent. A
        // failing ioctl ends the wait.
        while (!stop_.load() && ioctl(fd_, SIOCOUTQ, &queued) == 0 && queued > 0) {
            // The peer's acknowledgement comes at its own pace; nothing to
            // wake on, so a short look again.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // True once a plain-text peer has closed its side (nothing is consumed).
    bool peer_closed() {
        // Over TLS this says nothing; there a gone peer shows up as a failed write.
        if (ssl_) return false;
        char c;
        // Zero means end of stream. An idle open connection gives -1 with EAGAIN, and unread data
        // gives 1, so both count as open.
        return recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

    // Waits until the peer goes away (or stop).
    void hold() {
        char buf[4096];
        while (read_some(buf, sizeof buf) > 0) {}
    }

private:
    // TLS may need the other direction than the call suggests, such as a read during SSL_write, so
    // the error decides what to wait for. Other errors are final and give false.
    bool wait_for(int ssl_error) {
        if (ssl_error == SSL_ERROR_WANT_READ) return wait_fd(POLLIN);
        if (ssl_error == SSL_ERROR_WANT_WRITE) return wait_fd(POLLOUT);
        return false;
    }
    bool wait_fd(short events) {
        while (!stop_.load()) {
            pollfd p{fd_, events, 0};
            int r = poll(&p, 1, 50);
            // A hang-up or socket error also counts as ready, and the read or write that follows
            // then reports it.
            if (r > 0) return true;
            if (r < 0 && errno != EINTR) return false;
        }
        return false;
    }

    int fd_;
    // Null for a plain connection and after a failed handshake.
    SSL* ssl_;
    const std::atomic<bool>& stop_;
    bool cut_ = false;
};

// Changes ASCII letters only, which is enough for header names, so that they can be looked up in
// one spelling.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Reads one request; false when the connection ends or is malformed.
bool read_request(Conn& conn, Request* req) {
    std::string data;
    size_t head_end;
    char buf[8192];
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > kMaxHead) return false;
        long r = conn.read_some(buf, sizeof buf);
        if (r <= 0) return false;
        data.append(buf, static_cast<size_t>(r));
    }
    std::string head = data.substr(0, head_end);
    // Reads do not stop at the end of the head, so the start of the body may already be here.
    std::string rest = data.substr(head_end + 4);
    size_t line_end = head.find("\r\n");
    std::string line = head.substr(0, line_end);
    size_t sp1 = line.find(' ');
    // Without any space sp1 + 1 wraps round to 0, which does no harm: this search finds nothing
    // either, and the check below refuses the line before the positions are used.
    size_t sp2 = line.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return false;
    req->method = line.substr(0, sp1);
    std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    // "/api/greeting?lang=ko" gives the path "/api/greeting" and the query "lang=ko". Faults,
    // counts and routes go by the path alone.
    size_t q = target.find('?');
    req->path = target.substr(0, q);
    req->query = q == std::string::npos ? "" : target.substr(q + 1);
    size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        size_t e = head.find("\r\n", pos);
        // The last header has no line end left, since the head was cut before the blank line.
        if (e == std::string::npos) e = head.size();
        std::string h = head.substr(pos, e - pos);
        size_t colon = h.find(':');
        if (colon != std::string::npos) {
            std::string value = h.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            // A header that comes twice keeps its last value. Lines without a colon are skipped.
            req->headers[lower(h.substr(0, colon))] = value;
        }
        pos = e + 2;
    }
    // The body is framed by Content-Length alone; without that header it is empty.
    size_t length = 0;
    auto cl = req->headers.find("content-length");
    if (cl != req->headers.end()) length = std::strtoul(cl->second.c_str(), nullptr, 10);
    while (rest.size() < length) {
        long r = conn.read_some(buf, sizeof buf);
        if (r <= 0) return false;
        rest.append(buf, static_cast<size_t>(r));
    }
    // Bytes beyond the stated length are dropped, as a connection carries a single request.
    req->body = rest.substr(0, length);
    return true;
}

// Codes not listed, 400 among them, get the plain word "Status"; the number is what counts for a
// client.
const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 409: return "Conflict";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// framing is one whole header line without its line end, and it tells the client how the body
// ends. It has to be short, as the head is built in 256 bytes.
std::string head_text(int status, const char* framing) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "HTTP/1.1 %d %s\r\nContent-Type: application/json\r\n%s\r\nConnection: close\r\n\r\n", status,
                  reason(status), framing);
    return buf;
}

// The size is in hexadecimal: 4096 bytes start with "1000". An empty piece would come out as the
// closing chunk, so callers pass at least one byte.
std::string chunk(const std::string& piece) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    return size + piece + "\r\n";
}

// 32-bit FNV-1a, whose multiplication is meant to wrap. It only gives tokens their tail: merge()
// looks tokens up in tokens_ and does not compute the hash again.
uint32_t fnv1a(const std::string& s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// Splits the objects of the array behind `"name":[` (top level of that array
// only, strings respected).
std::vector<std::string> array_objects(const std::string& json, const std::string& name) {
    std::vector<std::string> out;
    size_t at = json.find("\"" + name + "\":[");
    if (at == std::string::npos) return out;
    // Steps past the name, two quotes, the colon and the bracket: for "items" that is 9
    // characters, to just inside the array.
    size_t i = at + name.size() + 4;
    int depth = 0;
    size_t start = 0;
    bool in_string = false;
    for (; i < json.size(); ++i) {
        char c = json[i];
        if (in_string) {
            // Skips the escaped character, so that \" does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (depth++ == 0 && c == '{') start = i;
        } else if (c == '}' || c == ']') {
            // A closing bracket at depth 0 is the array's own. In [{"a":[1]},{"b":2}] the depth
            // goes 1, 2, 1, 0 over the first object, which is copied out on reaching 0, and the
            // second follows the same way.
            if (depth == 0) break;
            if (--depth == 0 && c == '}') out.push_back(json.substr(start, i + 1 - start));
        }
    }
    return out;
}

}  // namespace

// Finds the first match of the key in the text at whatever depth, written with no space around the
// colon. A missing key leaves out untouched; a string that never closes gives false with out
// partly filled.
bool json_string(const std::string& json, const std::string& key, std::string* out) {
    std::string pat = "\"" + key + "\":\"";
    size_t at = json.find(pat);
    if (at == std::string::npos) return false;
    out->clear();
    for (size_t i = at + pat.size(); i < json.size(); ++i) {
        char c = json[i];
        if (c == '"') return true;
        if (c == '\\' && i + 1 < json.size()) {
            char e = json[++i];
            out->push_back(e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e);
        } else {
            out->push_back(c);
        }
    }
    return false;
}

// Gives def when the key is missing or its value does not begin with a digit or a minus, so a
// quoted "5" counts as no number. Values out of range saturate in strtoll.
int64_t json_int(const std::string& json, const std::string& key, int64_t def) {
    std::string pat = "\"" + key + "\":";
    size_t at = json.find(pat);
    if (at == std::string::npos) return def;
    const char* p = json.c_str() + at + pat.size();
    if (*p != '-' && (*p < '0' || *p > '9')) return def;
    return std::strtoll(p, nullptr, 10);
}

Server::Server() = default;
// A std::thread destroyed while still joinable ends the program, so the join in stop() must come
// first.
Server::~Server() { stop(); }

bool Server::start(const Options& opts) {
    // Applies to the whole process. OpenSSL's socket writes do not pass MSG_NOSIGNAL, so a
    // vanished TLS peer would otherwise kill the program.
    std::signal(SIGPIPE, SIG_IGN);
    if (!opts.cert_file.empty()) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, opts.cert_file.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, opts.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
            SSL_CTX_free(ctx);
            return false;
        }
        ssl_ctx_ = ctx;
    }
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return false;
    int one = 1;
    // Lets a fixed port be bound again while old connections from an earlier run are still timing
    // out.
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(opts.port);
    socklen_t len = sizeof addr;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 16) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    // With port 0 the system picks a free one, so the real number is read back from the socket.
    port_ = ntohs(addr.sin_port);
    // Must be cleared before the thread starts, or a restart after stop() would leave serve() at
    // once.
    stop_ = false;
    thread_ = std::thread([this] { serve(); });
    return true;
}

// The thread uses the socket and the TLS context until it is joined, so both are released only
// afterwards. A second call finds nothing to join, no socket and a null context, and does nothing.
void Server::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) close(listen_fd_);
    listen_fd_ = -1;
    SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
    ssl_ctx_ = nullptr;
}

void Server::serve() {
    while (!stop_.load()) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The short timeout is what lets the loop notice stop_ when no client comes.
        if (poll(&p, 1, 50) <= 0) continue;
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        int one = 1;
        // Sends small writes at once, so dribbled bytes and small chunks are not held back to be
        // merged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        handle(fd);
    }
}

void Server::handle(int fd) {
    SSL* ssl = nullptr;
    if (ssl_ctx_) {
        ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
        if (!ssl) {
            close(fd);
            return;
        }
        SSL_set_fd(ssl, fd);
    }
    // From here on conn owns the socket and the TLS session, so each return below closes them.
    Conn conn(fd, ssl, stop_);
    if (!conn.handshake()) return;
    Request req;
    if (!read_request(conn, &req)) return;

    Fault fault;
    bool faulty = false;
    {
        std::lock_guard<std::mutex> lock(mu_);
        log_.push_back(req);
        auto it = faults_.find(req.path);
        if (it != faults_.end() && it->second.times != 0) {
            // Copied under the lock, so set_fault() or clear_faults() cannot change it halfway
            // through an answer. A positive times counts down, so 2 spoils two matching requests
            // and the third is answered normally; a negative one never runs out.
            fault = it->second;
            faulty = true;
            if (it->second.times > 0) --it->second.times;
        }
    }
    if (faulty && fault.close_before_headers) return;
    if (faulty && fault.stall) {
        conn.hold();
        return finish(req.path);
    }
    // Unlike the faults above, a held request goes on once released, so a hold can be combined
    // with any of the faults below.
    if (faulty && fault.hold) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            ++holding_[req.path];
        }
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mu_);
                // A release stays in force for its path until clear_faults(), so later held
                // requests pass straight through.
                if (released_[req.path] || stop_.load()) {
                    --holding_[req.path];
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The request takes effect even when a fault replaces its status or body: an account is
    // registered and items are stored although the client sees a failure.
    Answer answer = route(req);
    if (faulty && fault.status) answer.status = fault.status;
    if (faulty && fault.body) answer.body = *fault.body;

    if (faulty && fault.unframed) {
        size_t part = answer.body.size();
        if (fault.cut_after >= 0) part = std::min(part, static_cast<size_t>(fault.cut_after));
        if (conn.write_all(head_text(answer.status, "X-Body-End: close"))) conn.write_all(answer.body.data(), part);
        return;  // the close ends the body
    }

    // The head promises the whole body but only part follows. With the 11 bytes of {"ok":true} and
    // cut_after 4, the client reads Content-Length: 11 and gets 4 bytes.
    if (faulty && fault.cut_after >= 0) {
        char framing[64];
        std::snprintf(framing, sizeof framing, "Content-Length: %zu", answer.body.size());
        size_t part = std::min(answer.body.size(), static_cast<size_t>(fault.cut_after));
        if (conn.write_all(head_text(answer.status, framing)) && conn.write_all(answer.body.data(), part)) {
            // The bytes reach the peer before the reset, which would drop
            // what is still on its way.
            conn.wait_acknowledged();
        }
        conn.cut(fault.reset);
        return;
    }

    if (faulty && fault.dribble_ms > 0) {
        if (!conn.write_all(head_text(answer.status, "Content-Length: 1000000"))) return;
        while (!stop_.load() && conn.write_all("{", 1)) {
            // Waits in slices of 10 ms to notice a closed peer or a stop early, so the pause is
            // rounded up: 25 ms becomes three slices.
            for (int waited = 0; waited < fault.dribble_ms && !stop_.load(); waited += 10) {
                if (conn.peer_closed()) return finish(req.path);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return finish(req.path);
    }
    if (faulty && fault.endless) {
        if (!conn.write_all(head_text(answer.status, "Transfer-Encoding: chunked"))) return;
        std::string piece = chunk(std::string(4096, 'x'));
        while (!stop_.load() && conn.write_all(piece)) {}
        return;
    }
    if (faulty && fault.chunk_bytes > 0) {
        if (!conn.write_all(head_text(answer.status, "Transfer-Encoding: chunked"))) return;
        // An 11-byte body with chunk_bytes 4 goes out as 4, 4 and 3 bytes; the zero-sized chunk
        // after the loop ends it.
        for (size_t at = 0; at < answer.body.size(); at += fault.chunk_bytes) {
            if (!conn.write_all(chunk(answer.body.substr(at, fault.chunk_bytes)))) return;
            if (fault.pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault.pause_ms));
        }
        conn.write_all("0\r\n\r\n");
        return;
    }
    char framing[64];
    std::snprintf(framing, sizeof framing, "Content-Length: %zu", answer.body.size());
    if (conn.write_all(head_text(answer.status, framing))) conn.write_all(answer.body);
}

Server::Answer Server::route(const Request& req) {
    static const std::string kNo = "{\"ok\":false}";
    if (req.method == "GET" && req.path == "/api/greeting") {
        if (req.query == "lang=ko") return {200, "{\"text\":\"오늘도 좋은 하루 되세요\"}"};
        return {200, "{\"text\":\"Have a good day\"}"};
    }
    if (req.method == "GET" && req.path == "/api/sticker/version") return {200, "{\"version\":\"2.0.0-beta\"}"};
    if (req.method != "POST") return {404, kNo};
    // Must come before the lock below, because merge() takes mu_ itself and a std::mutex cannot be
    // locked twice by one thread.
    if (req.path == "/api/merge") return merge(req);

    std::string owner, password;
    // Checked before the path, so an unknown POST path without these fields gets 400 instead of
    // 404. An empty password is accepted, an empty owner is not.
    if (!json_string(req.body, "owner", &owner) || !json_string(req.body, "password", &password) || owner.empty())
        return {400, kNo};
    std::lock_guard<std::mutex> lock(mu_);
    if (req.path == "/api/auth/register") {
        if (accounts_.count(owner)) return {409, kNo};
        accounts_[owner] = password;
        return {200, "{\"ok\":true}"};
    }
    if (req.path == "/api/auth/login") {
        auto it = accounts_.find(owner);
        if (it == accounts_.end() || it->second != password) return {401, kNo};
        // now_ at 0 stands for the real clock; any other value is the time itself.
        int64_t exp = (now_ ? now_ : static_cast<int64_t>(std::time(nullptr))) + lifetime_;
        // Keeps two logins of one owner within the same second from getting the same token.
        uint64_t n = ++token_counter_;
        char token[256];
        std::string seed = owner + "|" + std::to_string(exp) + "|" + std::to_string(n);
        std::snprintf(token, sizeof token, "%s.%lld.%llu.%08x", owner.c_str(), static_cast<long long>(exp),
                      static_cast<unsigned long long>(n), fnv1a(seed));
        tokens_[token] = {owner, exp};
        return {200, std::string("{\"ok\":true,\"token\":\"") + token + "\",\"exp\":" + std::to_string(exp) + "}"};
    }
    return {404, kNo};
}

Server::Answer Server::merge(const Request& req) {
    static const std::string kNo = "{\"ok\":false}";
    auto auth = req.headers.find("authorization");
    std::string owner;
    {
        // The lock ends with this block because store_item() below takes it again for each object.
        std::lock_guard<std::mutex> lock(mu_);
        int64_t now = now_ ? now_ : static_cast<int64_t>(std::time(nullptr));
        if (auth == req.headers.end() || auth->second.rfind("Bearer ", 0) != 0) return {401, kNo};
        auto tok = tokens_.find(auth->second.substr(7));
        // A token is already expired in the second it names: with exp 100 it is refused at 100 and
        // accepted at 99.
        if (tok == tokens_.end() || tok->second.second <= now) return {401, kNo};
        owner = tok->second.first;
    }
    for (const std::string& obj : array_objects(req.body, "items")) store_item(owner, obj);
    std::lock_guard<std::mutex> lock(mu_);
    std::string body = "{\"ok\":true,\"items\":[";
    // The reply lists everything stored for the owner, not just what was sent. An owner without
    // items gets an empty list made here.
    const std::vector<Item>& mine = items_[owner];
    for (size_t i = 0; i < mine.size(); ++i) {
        if (i) body += ',';
        body += mine[i].json;
    }
    body += "],\"deleted\":[]}";
    return {200, body};
}

// The newer ts wins: against a stored 5, another 5 is dropped and a 6 replaces it in the same
// place. Items without an id are ignored and a missing ts counts as 0. Callers must not hold mu_.
void Server::store_item(const std::string& owner, const std::string& json) {
    std::string id;
    if (!json_string(json, "id", &id) || id.empty()) return;
    int64_t ts = json_int(json, "ts", 0);
    std::lock_guard<std::mutex> lock(mu_);
    for (Item& it : items_[owner]) {
        if (it.id == id) {
            if (ts > it.ts) it = {id, ts, json};
            return;
        }
    }
    items_[owner].push_back({id, ts, json});
}

// Counts stalled or dribbled requests whose wait is over, whether the client left or the server
// was stopped.
void Server::finish(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    ++given_up_[path];
}

void Server::release(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    released_[path] = true;
}

size_t Server::holding(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = holding_.find(path);
    return it == holding_.end() ? 0 : it->second;
}

size_t Server::given_up(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = given_up_.find(path);
    return it == given_up_.end() ? 0 : it->second;
}

void Server::set_fault(const std::string& path, const Fault& f) {
    std::lock_guard<std::mutex> lock(mu_);
    // Replaces the whole earlier fault for the path, including what was left of its count.
    faults_[path] = f;
}

void Server::clear_faults() {
    std::lock_guard<std::mutex> lock(mu_);
    faults_.clear();
    // Forgetting the releases makes the next hold wait again. A held request looks only every 5
    // ms, so holding() should be back at 0 before this is called, or it may miss its release.
    released_.clear();
}

// Issued tokens keep their expiry, so moving the clock forward makes them run out without waiting;
// 0 returns to the real clock.
void Server::set_now(int64_t t) {
    std::lock_guard<std::mutex> lock(mu_);
    now_ = t;
}

int64_t Server::now() const {
    std::lock_guard<std::mutex> lock(mu_);
    return now_ ? now_ : static_cast<int64_t>(std::time(nullptr));
}

// Applies to later logins only.
void Server::set_token_lifetime(int64_t seconds) {
    std::lock_guard<std::mutex> lock(mu_);
    lifetime_ = seconds;
}

std::vector<Request> Server::requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return log_;
}

// Requests are logged before faults act, so spoiled ones are counted too.
size_t Server::count(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mu_);
    size_t n = 0;
    for (const Request& r : log_) n += r.path == path;
    return n;
}

void Server::clear_log() {
    std::lock_guard<std::mutex> lock(mu_);
    log_.clear();
}

// Overwrites the password of an existing account, where the register path would answer 409.
void Server::add_account(const std::string& owner, const std::string& password) {
    std::lock_guard<std::mutex> lock(mu_);
    accounts_[owner] = password;
}

// In the order the ids were first stored, each as the exact JSON text received.
std::vector<std::string> Server::items(const std::string& owner) const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    auto it = items_.find(owner);
    if (it != items_.end())
        for (const Item& i : it->second) out.push_back(i.json);
    return out;
}

// Follows the same rule as a merge, so an item no newer than the stored one changes nothing.
void Server::put_item(const std::string& owner, const std::string& item_json) { store_item(owner, item_json); }

}  // namespace memo_fake
