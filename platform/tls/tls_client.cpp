// TLS client over OpenSSL. Each connection has its own context so that the
// trust store is read as it stands when the connection is made; the session
// talks to the socket through a small BIO of ours that sends with
// MSG_NOSIGNAL, so a peer that went away never raises SIGPIPE.
#include "platform/tls/tls_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace {

struct TlsConnSlot {
    bool in_use = false;
    int fd = -1;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
};

TlsConnSlot tls_conns[TLS_SLOTS];

int bio_fd(BIO* b) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b))); }

int bio_write(BIO* b, const char* data, int len) {
    BIO_clear_retry_flags(b);
    ssize_t r;
    do {
        r = send(bio_fd(b), data, static_cast<size_t>(len), MSG_NOSIGNAL);
    } while (r < 0 && errno == EINTR);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_write(b);
    return static_cast<int>(r);
}

// The end of the TCP stream is reported through the EOF control, which is
// what lets the session treat a peer that hangs up without its close alert
// as a finished stream (SSL_OP_IGNORE_UNEXPECTED_EOF) instead of an error. A
// reset is the same end of the stream seen from our side.
int bio_read(BIO* b, char* data, int len) {
    BIO_clear_retry_flags(b);
    ssize_t r;
    do {
        r = recv(bio_fd(b), data, static_cast<size_t>(len), 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0 && errno == ECONNRESET) r = 0;
    if (r == 0 && len > 0) BIO_set_flags(b, BIO_FLAGS_IN_EOF);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(b);
    return static_cast<int>(r);
}

long bio_ctrl(BIO* b, int cmd, long, void*) {
    if (cmd == BIO_CTRL_FLUSH) return 1;
    if (cmd == BIO_CTRL_EOF) return BIO_test_flags(b, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
    return 0;
}

int bio_create(BIO* b) {
    BIO_set_init(b, 1);
    return 1;
}

BIO_METHOD* socket_method() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vantel socket");
        if (m == nullptr) return m;
        BIO_meth_set_write(m, bio_write);
        BIO_meth_set_read(m, bio_read);
        BIO_meth_set_ctrl(m, bio_ctrl);
        BIO_meth_set_create(m, bio_create);
        return m;
    }();
    return method;
}

// TCP connection to the first IPv4 address of host; -1 on any failure.
int tcp_connect(const char* host, int32_t port) {
    if (port < 0 || port > 65535) return -1;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    char service[16];
    std::snprintf(service, sizeof service, "%d", port);
    addrinfo* res = nullptr;
    if (getaddrinfo(host, service, &hints, &res) != 0 || res == nullptr) return -1;
    const int fd = socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC, res->ai_protocol);
    if (fd < 0) {
        freeaddrinfo(res);
        return -1;
    }
    int rc;
    do {
        rc = connect(fd, res->ai_addr, res->ai_addrlen);
    } while (rc < 0 && errno == EINTR);
    freeaddrinfo(res);
    if (rc != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool is_ip_literal(const char* host) {
    unsigned char addr[16];
    return inet_pton(AF_INET, host, addr) == 1 || inet_pton(AF_INET6, host, addr) == 1;
}

void release(TlsConnSlot& c) {
    if (c.ssl != nullptr) SSL_free(c.ssl);  // frees the BIO with it
    if (c.ctx != nullptr) SSL_CTX_free(c.ctx);
    if (c.fd >= 0) close(c.fd);
    c = TlsConnSlot{};
}

// Context and session for host with every check on: TLS 1.2 or later, peer
// certificate verified against the default trust store, host name matched,
// server name sent.
bool start_session(TlsConnSlot& c, const char* host) {
    BIO_METHOD* method = socket_method();
    if (method == nullptr) return false;
    c.ctx = SSL_CTX_new(TLS_client_method());
    if (c.ctx == nullptr) return false;
    SSL_CTX_set_min_proto_version(c.ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(c.ctx, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(c.ctx) != 1) return false;
    // A peer that drops the TCP connection without its close alert ends the
    // stream like one that sends it: reads report 0.
    SSL_CTX_set_options(c.ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    c.ssl = SSL_new(c.ctx);
    if (c.ssl == nullptr) return false;
    if (SSL_set1_host(c.ssl, host) != 1) return false;
    if (!is_ip_literal(host) && SSL_set_tlsext_host_name(c.ssl, host) != 1) return false;
    BIO* bio = BIO_new(method);
    if (bio == nullptr) return false;
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(c.fd)));
    SSL_set_bio(c.ssl, bio, bio);
    return SSL_connect(c.ssl) == 1 && SSL_get_verify_result(c.ssl) == X509_V_OK;
}

bool slot_open(int32_t slot) { return slot >= 0 && slot < TLS_SLOTS && tls_conns[slot].in_use; }

}  // namespace

int32_t vantel_tls_connect(const char* host, int32_t port) {
    int32_t slot = -1;
    for (int32_t i = 0; i < TLS_SLOTS && slot < 0; ++i)
        if (!tls_conns[i].in_use) slot = i;
    if (slot < 0 || host == nullptr || host[0] == '\0') return -1;
    TlsConnSlot& c = tls_conns[slot];
    c.fd = tcp_connect(host, port);
    if (c.fd < 0) {
        c = TlsConnSlot{};
        return -1;
    }
    ERR_clear_error();
    const bool ok = start_session(c, host);
    ERR_clear_error();
    if (!ok) {
        release(c);
        return -1;
    }
    c.in_use = true;
    return slot;
}

int32_t vantel_tls_read(int32_t slot, void* dst, int32_t n) {
    if (!slot_open(slot)) return -1;
    if (n < 1 || dst == nullptr) return 0;
    ERR_clear_error();
    const int r = SSL_read(tls_conns[slot].ssl, dst, n);
    if (r > 0) return r;
    const int err = SSL_get_error(tls_conns[slot].ssl, r);
    ERR_clear_error();
    return err == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

int32_t vantel_tls_write(int32_t slot, const void* src, int32_t n) {
    if (!slot_open(slot)) return -1;
    if (n < 1) return 0;
    if (src == nullptr) return -1;
    const auto* p = static_cast<const unsigned char*>(src);
    int32_t sent = 0;
    ERR_clear_error();
    while (sent < n) {
        const int32_t piece = n - sent < TLS_WRITE_PIECE ? n - sent : TLS_WRITE_PIECE;
        if (SSL_write(tls_conns[slot].ssl, p + sent, piece) != piece) break;
        sent += piece;
    }
    ERR_clear_error();
    return sent > 0 ? sent : -1;
}

void vantel_tls_close(int32_t slot) {
    if (!slot_open(slot)) return;
    TlsConnSlot& c = tls_conns[slot];
    ERR_clear_error();
    (void)SSL_shutdown(c.ssl);  // sends our close alert; the peer's is not awaited
    ERR_clear_error();
    release(c);
}

bool vantel_tls_in_use(int32_t slot) { return slot_open(slot); }
