// Sealing a small byte block for this user: AES-256-GCM under a random 32-byte
// key that lives in a 0600 file. Sealed form:
//   "VSC1" | 12-byte random nonce | ciphertext | 16-byte tag
// with the additional data "VantelSticky" bound into the tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kSealKeyBytes = 32;
constexpr size_t kSealOverhead = 4 + 12 + 16;

enum class SealKeyStatus {
    ok,        // key read (or made)
    missing,   // no key file
    unusable,  // not a regular 32-byte file of this user, or unreadable
};

// Reads the key file; never creates or replaces it.
SealKeyStatus seal_key_load(const std::string& path, uint8_t key[kSealKeyBytes]);
// Reads the key file, or makes a new one (0600, whole or not at all, never
// replacing a file made meanwhile) when it is missing. An unusable file is
// left alone.
SealKeyStatus seal_key_load_or_create(const std::string& path, uint8_t key[kSealKeyBytes]);

bool seal_block(const uint8_t key[kSealKeyBytes], const void* plain, size_t n, std::vector<uint8_t>* sealed);
// False for a damaged, cut, foreign or otherwise unauthentic block.
bool unseal_block(const uint8_t key[kSealKeyBytes], const void* sealed, size_t n, std::vector<uint8_t>* plain);
