// TLS client opcodes over the connection slots of the TLS client, and saving
// the body of an HTTP response read over such a connection.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/strpool.h"
#include "platform/tls/tls_client.h"
#include "services/net/net_io.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"

namespace {

constexpr int32_t kReadDefault = 65536;
constexpr int32_t kReadMax = 1048576;
constexpr int32_t kBodyChunk = 16384;
constexpr int32_t kBodyDefaultMax = 52428800;  // 50 MiB

void op_tls_connect() {
    const int32_t port = pop_int();
    const int32_t host = pop_int();
    if (!str_valid(host)) return push_int(-1);
    const std::string name(str_ptr(host));  // up to its first zero byte
    push_int(vantel_tls_connect(name.c_str(), port));
}

void op_tls_write() {
    const int32_t text = pop_int();
    const int32_t slot = pop_int();
    if (!str_valid(text)) return push_int(-1);
    const char* p = str_ptr(text);
    push_int(vantel_tls_write(slot, p, static_cast<int32_t>(std::strlen(p))));
}

void op_tls_read() {
    const int32_t max = pop_int();
    const int32_t slot = pop_int();
    const int32_t n = max > 0 ? (max < kReadMax ? max : kReadMax) : kReadDefault;
    std::vector<char> room(static_cast<size_t>(n) + 1);
    const int32_t r = vantel_tls_read(slot, room.data(), n);
    if (r < 0) return push_int(-1);
    push_int(str_new(room.data(), r));
}

void op_tls_close() {
    vantel_tls_close(pop_int());
    push_int(1);
}

// Reads the status code of an HTTP/1.1 status line and finds the empty line
// that ends the headers, a byte at a time across chunk borders.
class ResponseHead {
public:
    // Consumes one byte; true once it was the last byte of the headers.
    bool feed(char c) {
        if (!line_done_) {
            if (c == '\n' || line_len_ == 19) {
                line_done_ = true;
                if (line_len_ > 11) status_ = digits(line_ + 9);
            } else {
                line_[line_len_++] = c;
                if (line_len_ == 19) {
                    line_done_ = true;
                    status_ = digits(line_ + 9);
                }
            }
        }
        if (c == '\r') {
            crlf_ = crlf_ == 2 ? 3 : 1;
        } else if (c == '\n') {
            if (crlf_ == 3) return true;
            crlf_ = crlf_ == 1 ? 2 : 0;
        } else {
            crlf_ = 0;
        }
        return false;
    }
    int32_t status() const { return status_; }

private:
    static int32_t digits(const char* p) {
        for (int i = 0; i < 3; ++i)
            if (p[i] < '0' || p[i] > '9') return 0;
        return (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
    }
    char line_[20] = {};
    int line_len_ = 0;
    bool line_done_ = false;
    int32_t status_ = 0;
    int crlf_ = 0;  // 1 "\r", 2 "\r\n", 3 "\r\n\r"
};

void op_tls_save_body() {
    int32_t max = pop_int();
    const int32_t path = pop_int();
    const int32_t slot = pop_int();
    std::string p;
    if (!net_path_of(path, &p)) return push_int(-1);
    if (max <= 0) max = kBodyDefaultMax;
    FILE* f = std::fopen(p.c_str(), "wb");
    if (f == nullptr) {
        vantel_tls_close(slot);
        return push_int(-1);
    }
    static char chunk[kBodyChunk];
    ResponseHead head;
    bool body = false;
    int32_t written = 0;
    bool stop = false;
    while (!stop && written < max) {
        const int32_t r = vantel_tls_read(slot, chunk, kBodyChunk);
        if (r <= 0) break;
        int32_t i = 0;
        while (!body && i < r)
            if (head.feed(chunk[i++])) body = true;
        if (!body) continue;
        if (head.status() < 200 || head.status() > 299) break;
        int32_t n = r - i;
        if (n > max - written) n = max - written;
        if (n > 0) {
            const size_t w = std::fwrite(chunk + i, 1, static_cast<size_t>(n), f);
            written += static_cast<int32_t>(w);
            // A short write means the file no longer holds what we report.
            if (w != static_cast<size_t>(n)) stop = true;
        }
    }
    vantel_tls_close(slot);
    const bool closed_ok = std::fclose(f) == 0;
    const int32_t status = head.status();
    if (status < 200 || status > 299) return push_int(-status);
    push_int(closed_ok ? written : -1);
}

}  // namespace

VANTEL_FAMILY_PART(tls, client) {
    family.add(OP_TLS_CONNECT, op_tls_connect);
    family.add(OP_TLS_WRITE, op_tls_write);
    family.add(OP_TLS_READ, op_tls_read);
    family.add(OP_TLS_CLOSE, op_tls_close);
    family.add(OP_TLS_SAVE_BODY, op_tls_save_body);
}
