/*
 * Moves bytes over descriptors, repeating interrupted calls, and turns host names, port text, path
 * handles and an environment setting into checked values. Sends make one transfer and may return a
 * short count, while the full receive loops. Parsers refuse bad input with false; the time-out
 * reader clamps instead.
 */
#include "services/net/net_io.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/strpool.h"

ssize_t net_send(int fd, const void* data, size_t n) {
    return net_retry([&] { return send(fd, data, n, MSG_NOSIGNAL); });
}

ssize_t net_write_fd(int fd, const void* data, size_t n) {
    const ssize_t r = net_send(fd, data, n);
    // ENOTSOCK means nothing was sent, so the write below can start from the first byte.
    if (r >= 0 || errno != ENOTSOCK) return r;
    return net_retry([&] { return write(fd, data, n); });
}

size_t net_recv_all(int fd, void* data, size_t n) {
    auto* p = static_cast<unsigned char*>(data);
    size_t got = 0;
    while (got < n) {
        const ssize_t r = net_retry([&] { return recv(fd, p + got, n - got, 0); });
        // Close and error look alike here: the caller only sees a count below n.
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    return got;
}

bool net_resolve_ipv4(const char* host, in_addr* out) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) return false;
    *out = reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return true;
}

bool net_parse_port(const char* text, int32_t* port) {
    int64_t v = 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    while (*p >= '0' && *p <= '9' && v <= 65535) v = v * 10 + (*p++ - '0');
    // "-0" passes as 0, "-5" is refused.
    if (neg && v != 0) return false;
    // The digit loop stops once v exceeds 65535, so v cannot overflow however long the number.
    if (v > 65535) return false;
    *port = static_cast<int32_t>(v);
    return true;
}

bool net_path_of(int32_t handle, std::string* out) {
    if (!str_valid(handle)) return false;
    out->assign(str_ptr(handle), static_cast<size_t>(str_len(handle)));
    // On false, out may already hold the refused string.
    return !out->empty() && out->size() <= 1023 && out->find('\0') == std::string::npos;
}

int32_t net_rcvtimeo_ms() {
    const char* s = std::getenv("VANTEL_TCP_RCVTIMEO_MS");
    if (s == nullptr || *s == '\0') return 5000;
    // Text without digits yields 0, hence 100 rather than the default 5000.
    const long long v = std::strtoll(s, nullptr, 10);
    if (v < 100) return 100;
    if (v > 600000) return 600000;
    return static_cast<int32_t>(v);
}
