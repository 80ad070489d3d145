/*
 * Gives network tests real peers inside the test process, all on the loopback address with ports
 * the kernel picks. A TCP server accepts on its own thread and runs a handler for one connection
 * at a time; the TLS server is built on it, doing the handshake inside that handler. The
 * certificate helper supplies the key and certificates such a server presents, and a PEM file a
 * client can verify them against. Destruction joins the server thread, so a handler must return
 * before its server can go away.
 */
#include "tests/services/net/net_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace nettest {
namespace {

// How long a wait for the other side (a listener, bytes, a datagram) may
// last before the test gives up: a bound against a hang only, since each
// wait ends as soon as what it waits for is there, so it is generous enough
// for a machine with every core busy.
constexpr int kPatienceMs = 60000;

// Splits ms into seconds and microseconds: 1500 becomes 1 s and 500000 us. A blocked recv or send
// then fails once the time is up.
void set_timeouts(int fd, int ms) {
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

int bound_socket(int type, int* port) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
    socklen_t len = sizeof a;
    // The bind above left the port at 0, so the kernel chose one; this reads back which.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

// ---- TCP -------------------------------------------------------------------

TcpServer::TcpServer(std::function<void(int)> handler) : handler_(std::move(handler)) {
    // The socket listens and port_ is set before the thread starts, so a client can connect as
    // soon as the constructor returns.
    listen_fd_ = bound_socket(SOCK_STREAM, &port_);
    listen(listen_fd_, 32);
    thread_ = std::thread([this] { loop(); });
}

TcpServer::~TcpServer() {
    // The loop uses listen_fd_ until the join returns, so the descriptor is closed only
    // afterwards.
    stop_ = true;
    thread_.join();
    close(listen_fd_);
}

void TcpServer::loop() {
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The short poll makes an idle loop look at stop_ about every 20 ms; a blocking accept
        // would leave the destructor's join waiting.
        if (poll(&p, 1, 20) <= 0) continue;
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        set_timeouts(fd, 2000);
        // Counted before the handler runs, so a client that has received the handler's answer
        // already sees its connection in accepted().
        ++accepted_;
        handler_(fd);
        close(fd);
    }
}

int unused_port() {
    int port = 0;
    const int fd = bound_socket(SOCK_STREAM, &port);
    close(fd);
    return port;
}

int connect_loopback(int port) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (std::chrono::steady_clock::now() < until) {
        // Each attempt takes a new socket, because the state of a socket after a failed connect is
        // unspecified.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            set_timeouts(fd, 2000);
            return fd;
        }
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

std::string read_some(int fd, size_t n) {
    std::string out;
    char room[4096];
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        // The wait starts afresh for each chunk, so it limits silence and not the total time. On a
        // timeout the bytes read so far are returned.
        if (poll(&p, 1, kPatienceMs) <= 0) break;
        // Never takes more than is still wanted: for n = 5000, after a full 4096 the next recv
        // asks for at most 904, and later bytes stay in the socket.
        const ssize_t r = recv(fd, room, std::min(sizeof room, n - out.size()), 0);
        if (r <= 0) break;
        out.append(room, static_cast<size_t>(r));
    }
    return out;
}

std::string read_to_end(int fd) { return read_some(fd, SIZE_MAX); }

void write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; SIGPIPE would by
        // default end the whole test process.
        const ssize_t w = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (w <= 0) return;
        done += static_cast<size_t>(w);
    }
}

// ---- UDP -------------------------------------------------------------------

UdpPeer::UdpPeer() { fd_ = bound_socket(SOCK_DGRAM, &port_); }
UdpPeer::~UdpPeer() { close(fd_); }

std::string UdpPeer::receive() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, kPatienceMs) <= 0) return "<none>";
    char room[65536];
    const ssize_t r = recv(fd_, room, sizeof room, 0);
    return r < 0 ? "<none>" : std::string(room, static_cast<size_t>(r));
}

void UdpPeer::send_to(int port, const std::string& bytes) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// ---- PKI -------------------------------------------------------------------

namespace {

// A null issuer yields a self-signed certificate: its own subject becomes the issuer name and its
// own key signs. The caller owns the result.
X509* make_cert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuer_key, bool ca,
                const std::string& dns) {
    static long serial = 1;
    X509* x = X509_new();
    // The field counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
    // Valid from an hour ago until a day ahead.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, issuer != nullptr ? issuer : x, x, nullptr, nullptr, 0);
    auto add = [&](int nid, const std::string& value) {
        X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &v3, nid, value.c_str());
        X509_add_ext(x, e, -1);
        X509_EXTENSION_free(e);
    };
    add(NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    add(NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    if (!ca) {
        add(NID_subject_alt_name, "DNS:" + dns);
        add(NID_ext_key_usage, "serverAuth");
    }
    // Signing comes last because the signature covers all the fields and extensions set above.
    X509_sign(x, issuer_key != nullptr ? issuer_key : key, EVP_sha256());
    return x;
}

}  // namespace

TestPki::TestPki() {
    ca_key_ = EVP_EC_gen("P-256");
    server_key_ = EVP_EC_gen("P-256");
    ca_cert_ = make_cert(ca_key_, "Vantel Test CA", nullptr, nullptr, true, "");
    char tmpl[] = "/tmp/vantel_net_pki_XXXXXX";
    // mkdtemp writes the unique suffix into tmpl itself, hence the writable array.
    dir_ = mkdtemp(tmpl);
    ca_file_ = dir_ + "/ca.pem";
    FILE* f = std::fopen(ca_file_.c_str(), "w");
    PEM_write_X509(f, ca_cert_);
    std::fclose(f);
}

TestPki::~TestPki() {
    X509_free(ca_cert_);
    EVP_PKEY_free(ca_key_);
    EVP_PKEY_free(server_key_);
    std::filesystem::remove_all(dir_);
}

X509* TestPki::issue(const std::string& dns_name, bool self_signed) {
    // Names the host correctly but does not chain to the authority in ca_file(), so a client
    // trusting only that file should refuse it.
    if (self_signed) return make_cert(server_key_, dns_name, nullptr, nullptr, false, dns_name);
    return make_cert(server_key_, dns_name, ca_cert_, ca_key_, false, dns_name);
}

// ---- TLS server ------------------------------------------------------------

TlsServer::TlsServer(X509* cert, EVP_PKEY* key, std::function<void(SSL*)> handler)
    : ctx_(SSL_CTX_new(TLS_server_method())), handler_(std::move(handler)) {
    SSL_CTX_use_certificate(ctx_, cert);
    SSL_CTX_use_PrivateKey(ctx_, key);
    // Created last, since its thread may call the lambda at once and that uses ctx_ and handler_.
    tcp_ = std::make_unique<TcpServer>([this](int fd) {
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            ++handshakes_;
            handler_(ssl);
            // Sends the close alert without waiting for the peer's. SSL_free leaves the descriptor
            // open, and TcpServer closes it.
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        // OpenSSL's error queue belongs to the thread, so leftovers from a failed handshake would
        // otherwise confuse the next connection.
        ERR_clear_error();
    });
}

TlsServer::~TlsServer() {
    tcp_.reset();
    SSL_CTX_free(ctx_);
}

std::string ssl_read_request(SSL* ssl, size_t n) {
    std::string out;
    char room[4096];
    while (out.size() < n) {
        const int r = SSL_read(ssl, room, static_cast<int>(std::min(sizeof room, n - out.size())));
        if (r <= 0) break;
        out.append(room, static_cast<size_t>(r));
        // Tests the collected text, so a terminator split over two reads is still found. It must
        // be the very end: with body bytes after it, reading goes on.
        if (out.size() >= 4 && out.compare(out.size() - 4, 4, "\r\n\r\n") == 0) break;
    }
    return out;
}

void ssl_write_all(SSL* ssl, const std::string& bytes) {
    if (!bytes.empty()) SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
}

// ---- environment -----------------------------------------------------------

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // Remembers whether the variable existed, so one set to "" is restored as empty and not
    // removed. The value is copied before setenv can invalidate the pointer.
    if (const char* v = std::getenv(name)) {
        had_ = true;
        old_ = v;
    }
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
}

}  // namespace nettest
