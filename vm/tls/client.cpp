// TLS client opcodes over the connection slots of the TLS client, and saving
// the body of an HTTP response read over such a connection.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/strpool.h"
#include "platform/fs/durable_file.h"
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
// that ends the headers, a byte at a time across chunk borders. It also
// notes the length the headers announce for the body, so that a connection
// that ends before that many bytes came is known to have cut the body short.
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
        } else if (c == '\n') {
            header_line();
            field_len_ = 0;
        } else if (c != '\r' && field_len_ < kFieldRoom) {
            field_[field_len_++] = c;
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
    // The body's length from Content-Length, or -1 when the headers give
    // none (or send the body in chunks, whose framing decides instead).
    int64_t body_length() const { return chunked_ ? -1 : length_; }

private:
    static int32_t digits(const char* p) {
        for (int i = 0; i < 3; ++i)
            if (p[i] < '0' || p[i] > '9') return 0;
        return (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
    }
    // Whether the header line names the field (any case) and, if so, where
    // its value starts.
    bool field_is(const char* name, int* value) const {
        const int n = static_cast<int>(std::strlen(name));
        if (field_len_ < n) return false;
        for (int i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(field_[i])) != name[i]) return false;
        *value = n;
        return true;
    }
    void header_line() {
        int at = 0;
        if (field_is("content-length:", &at)) {
            while (at < field_len_ && (field_[at] == ' ' || field_[at] == '\t')) ++at;
            int64_t v = 0;
            int n = 0;
            for (; at < field_len_ && field_[at] >= '0' && field_[at] <= '9' && n < 18; ++at, ++n)
                v = v * 10 + (field_[at] - '0');
            if (n > 0) length_ = v;
        } else if (field_is("transfer-encoding:", &at)) {
            // A transfer coding frames the body itself; a length given
            // beside it says nothing.
            const std::string value(field_ + at, static_cast<size_t>(field_len_ - at));
            chunked_ = value.find_first_not_of(" \t") != value.npos;
        }
    }
    static constexpr int kFieldRoom = 63;
    char line_[20] = {};
    int line_len_ = 0;
    bool line_done_ = false;
    int32_t status_ = 0;
    int crlf_ = 0;  // 1 "\r", 2 "\r\n", 3 "\r\n\r"
    char field_[kFieldRoom] = {};
    int field_len_ = 0;
    int64_t length_ = -1;
    bool chunked_ = false;
};

// Where a downloaded body goes. The file at the path keeps what it held
// until the whole body is in hand, and is then replaced in one step, keeping
// its permissions: a download that fails or is cut short never leaves the
// earlier file empty or half written.
class BodyFile {
public:
    explicit BodyFile(const std::string& path) : writer_(path, options()) {
        if (!writer_.ok()) {
            // A folder that takes no new file can still hold a file that may
            // be written: that one is rewritten in place at the end, from the
            // body kept in memory meanwhile.
            fd_ = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
            struct stat st {};
            if (fd_ >= 0 && (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
                close(fd_);
                fd_ = -1;
            }
            return;
        }
        // A path that named nothing is left naming an empty file whatever
        // the download gives, as when the file was opened for it at once.
        const int made = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (made >= 0) close(made);
    }
    ~BodyFile() {
        if (fd_ >= 0) close(fd_);
    }
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;

    bool ok() const { return writer_.ok() || fd_ >= 0; }
    bool write(const char* data, size_t n) {
        if (fd_ < 0) return writer_.write(data, n);
        kept_.append(data, n);
        return true;
    }
    // Puts the body in the file's place; false when it could not be.
    bool commit() {
        if (fd_ < 0) return writer_.commit();
        bool done = ftruncate(fd_, 0) == 0;
        for (size_t at = 0; done && at < kept_.size();) {
            const ssize_t w = ::write(fd_, kept_.data() + at, kept_.size() - at);
            if (w < 0 && errno == EINTR) continue;
            done = w > 0;
            if (done) at += static_cast<size_t>(w);
        }
        done = fsync(fd_) == 0 && done;
        done = close(fd_) == 0 && done;
        fd_ = -1;
        return done;
    }

private:
    static DurableOptions options() {
        DurableOptions how;
        how.mode = 0666;
        how.umask = true;  // a new file gets what fopen would have made
        how.keep_mode = true;
        return how;
    }
    DurableWriter writer_;
    int fd_ = -1;  // the file rewritten in place, when no replacement can be made
    std::string kept_;
};

void op_tls_save_body() {
    int32_t max = pop_int();
    const int32_t path = pop_int();
    const int32_t slot = pop_int();
    std::string p;
    if (!net_path_of(path, &p)) return push_int(-1);
    if (max <= 0) max = kBodyDefaultMax;
    BodyFile file(p);
    if (!file.ok()) {
        vantel_tls_close(slot);
        return push_int(-1);
    }
    static char chunk[kBodyChunk];
    ResponseHead head;
    bool body = false;
    int32_t written = 0;
    bool failed = false;
    while (written < max) {
        const int32_t r = vantel_tls_read(slot, chunk, kBodyChunk);
        if (r < 0) failed = true;
        if (r <= 0) break;
        int32_t i = 0;
        while (!body && i < r)
            if (head.feed(chunk[i++])) body = true;
        if (!body) continue;
        if (head.status() < 200 || head.status() > 299) break;
        int32_t n = r - i;
        if (n > max - written) n = max - written;
        if (n > 0) {
            if (!file.write(chunk + i, static_cast<size_t>(n))) {
                failed = true;
                break;
            }
            written += n;
        }
    }
    vantel_tls_close(slot);
    const int32_t status = head.status();
    if (status < 200 || status > 299) return push_int(-status);
    if (!body) return push_int(0);  // no body came: the file is left as it was
    // Fewer bytes than the headers announced (and than asked for) means the
    // connection ended part way through the body.
    const int64_t announced = head.body_length();
    if (announced >= 0 && written < std::min<int64_t>(announced, max)) failed = true;
    push_int(!failed && file.commit() ? written : -1);
}

}  // namespace

VANTEL_FAMILY_PART(tls, client) {
    family.add(OP_TLS_CONNECT, op_tls_connect);
    family.add(OP_TLS_WRITE, op_tls_write);
    family.add(OP_TLS_READ, op_tls_read);
    family.add(OP_TLS_CLOSE, op_tls_close);
    family.add(OP_TLS_SAVE_BODY, op_tls_save_body);
}
