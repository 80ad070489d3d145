// TLS client connections for VM programs: 16 slots, handed out as the bare
// index 0..15. A connection is TCP over IPv4 plus a TLS 1.2 or 1.3 client
// handshake whose server certificate must chain to a trusted authority and
// name the host as given (server name sent as SNI). Trusted authorities are
// the host's default store; SSL_CERT_FILE / SSL_CERT_DIR replace it, as for
// every OpenSSL client. Sockets are blocking.
#pragma once
#include <cstdint>

inline constexpr int32_t TLS_SLOTS = 16;
// Largest plaintext piece written as one record.
inline constexpr int32_t TLS_WRITE_PIECE = 16000;

// Opens a connection to host:port. Returns the slot, or -1 when all 16 slots
// are busy (checked before any network activity), the name does not resolve
// to an IPv4 address, the TCP connect fails or the handshake (certificate and
// host-name checks included) fails. A failure leaves no slot taken.
int32_t vantel_tls_connect(const char* host, int32_t port);

// Reads up to n plaintext bytes: 1..n bytes stored, 0 when nothing can be
// delivered (peer's close alert, connection ended, n < 1), -1 for a slot not
// in use or a protocol error. Plaintext left over from a record is returned
// first, without touching the network.
int32_t vantel_tls_read(int32_t slot, void* dst, int32_t n);

// Sends n bytes in records of at most 16000 bytes of plaintext. Returns n
// when all was sent, 0 for n < 1, the bytes already sent when a later record
// fails, or -1 for a slot not in use or when nothing could be sent.
int32_t vantel_tls_write(int32_t slot, const void* src, int32_t n);

// Sends the close alert, releases the session and frees the slot. Slots out
// of range or not in use are ignored.
void vantel_tls_close(int32_t slot);

// Whether the slot holds an open connection.
bool vantel_tls_in_use(int32_t slot);
