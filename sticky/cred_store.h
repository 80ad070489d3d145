// The stored account: "cred.bin" in the data folder holds the owner, a line
// feed, the password and a NUL (at most 512 bytes), sealed with AES-256-GCM
// under a random per-user key kept in "cred.key" in the config folder. Both
// files are 0600, their folders 0700. The token is never stored.
#pragma once

#include <string>

std::string cred_file_path();  // .../VantelSticky/cred.bin
std::string cred_key_path();   // .../VantelSticky/cred.key (config folder)

// Seals and stores the pair (cut to 511 bytes before the NUL). Only here is a
// missing key made. The file is replaced atomically: on any failure the old
// file stays as it was. A key file that is not a regular 32-byte file of the
// user is never replaced, and nothing is written then. No result.
void cred_save(const char* owner, const char* password);

// Reads the pair into owner[128] and password[256] (cut to 127 and 255
// bytes). 1 when both were read and are non-empty; 0 for a missing, damaged,
// foreign or oversized file, or a missing or unusable key.
int cred_load(char* owner, char* password);
