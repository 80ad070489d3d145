// The accept value of a WebSocket opening handshake, computed here so a
// server program needs no crypto library for it.
#pragma once
#include <cstddef>
#include <cstdint>

// SHA-1 digest of n bytes.
void sha1_digest(const void* data, size_t n, uint8_t out[20]);

// Base64 of SHA-1(key + the protocol's fixed GUID), NUL-terminated (28 characters).
void ws_accept_value(const char* key, size_t key_len, char out[29]);
