// Loopback peers for the network tests: TCP and TLS servers on 127.0.0.1
// that run in a thread of the test and stop with it, a UDP peer, and a
// throwaway certificate authority made with the OpenSSL API. Every wait is
// bounded, so a fault in the code under test fails a test instead of hanging.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace nettest {

// A TCP listener on 127.0.0.1 (port chosen by the system). Each accepted
// connection is handed to the handler on the server's thread, one at a time,
// and closed after it returns; accepted sockets time out after two seconds.
class TcpServer {
public:
    explicit TcpServer(std::function<void(int fd)> handler);
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;
    int port() const { return port_; }
    int accepted() const { return accepted_.load(); }

private:
    void loop();
    std::function<void(int)> handler_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (bound, then released).
int unused_port();

// Connects to 127.0.0.1:port, retrying while nothing listens yet; -1 when
// nothing comes to listen within a minute.
int connect_loopback(int port);

// Reads until n bytes arrived or the peer closed (or a minute passed
// without a byte).
std::string read_some(int fd, size_t n);
// Reads until the peer closes (or a minute passes without a byte).
std::string read_to_end(int fd);
void write_all(int fd, const std::string& bytes);

// A UDP socket bound to 127.0.0.1.
class UdpPeer {
public:
    UdpPeer();
    ~UdpPeer();
    int port() const { return port_; }
    int fd() const { return fd_; }
    // One datagram, or "<none>" after a minute without one.
    std::string receive();
    void send_to(int port, const std::string& bytes);

private:
    int fd_ = -1;
    int port_ = 0;
};

// A throwaway authority and server certificates signed by it (EC P-256).
class TestPki {
public:
    TestPki();
    ~TestPki();
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;
    // PEM file holding the authority's certificate.
    const std::string& ca_file() const { return ca_file_; }
    // A server certificate for the given DNS name signed by the authority, or
    // a self-signed one; the key is the shared server key.
    X509* issue(const std::string& dns_name, bool self_signed);
    EVP_PKEY* server_key() const { return server_key_; }

private:
    EVP_PKEY* ca_key_ = nullptr;
    EVP_PKEY* server_key_ = nullptr;
    X509* ca_cert_ = nullptr;
    std::string dir_;
    std::string ca_file_;
};

// TLS server on 127.0.0.1 presenting cert (the server owns neither argument).
// The handler sees each session after its handshake; the server then sends
// its close alert and closes. Handshakes the client refuses are dropped.
class TlsServer {
public:
    TlsServer(X509* cert, EVP_PKEY* key, std::function<void(SSL*)> handler);
    ~TlsServer();
    int port() const { return tcp_->port(); }
    int handshakes() const { return handshakes_.load(); }
    int accepted() const { return tcp_->accepted(); }

private:
    SSL_CTX* ctx_ = nullptr;
    std::function<void(SSL*)> handler_;
    std::atomic<int> handshakes_{0};
    std::unique_ptr<TcpServer> tcp_;  // stopped first, before the context goes
};

// Session helpers for handlers: read until the text ends with "\r\n\r\n" or
// n bytes came; write everything.
std::string ssl_read_request(SSL* ssl, size_t n = 65536);
void ssl_write_all(SSL* ssl, const std::string& bytes);

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

}  // namespace nettest
