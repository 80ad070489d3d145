// Small POSIX helpers shared by the socket, TCP and WebSocket opcodes:
// interrupted calls retried, sends that never raise SIGPIPE, IPv4 name
// lookup, the time-out setting of accepted connections.
#pragma once
#include <netinet/in.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

// Runs call again while it fails with EINTR.
template <class F>
auto net_retry(F&& call) {
    auto r = call();
    while (r < 0 && errno == EINTR) r = call();
    return r;
}

// send() without SIGPIPE; retried on EINTR.
ssize_t net_send(int fd, const void* data, size_t n);
// The same on a socket; a descriptor that is not a socket (a file, a pipe)
// gets a plain write().
ssize_t net_write_fd(int fd, const void* data, size_t n);
// Reads until n bytes arrived, the peer closed or an error; the count read.
size_t net_recv_all(int fd, void* data, size_t n);

// The first IPv4 address of a host name or dotted quad; false when none.
bool net_resolve_ipv4(const char* host, in_addr* out);

// A decimal port 0..65535 at the start of text ("" reads as 0, as atoi
// would); false for a number no port can hold.
bool net_parse_port(const char* text, int32_t* port);

// A file path operand: a live string without NUL bytes of at most 1023
// bytes. Longer paths are refused, never cut.
bool net_path_of(int32_t handle, std::string* out);

// Receive and send time-out of accepted TCP connections, in milliseconds:
// VANTEL_TCP_RCVTIMEO_MS unset or empty gives 5000, otherwise its decimal
// value clamped to 100..600000.
int32_t net_rcvtimeo_ms();
