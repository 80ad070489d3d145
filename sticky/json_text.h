// Compact JSON by plain text work: escape and unescape a string value, and
// pick a string or an integer out of a JSON text by the first occurrence of
// its key. Every JSON text the program meets has no white space between a key,
// its colon and its value, so no parser is needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Escapes src for a JSON string into out[size]: quote, backslash, LF, CR and
// tab become two-byte escapes, other bytes below 0x20 a space, everything else
// is copied. A piece is appended only while it leaves a spare byte, so at most
// size - 2 bytes of text are written; out is always terminated.
void sync_json_escape(const char* src, char* out, size_t size);

// Undoes the escape: \n, \r, \t give LF, CR, tab; a backslash and any other
// byte give that byte (so \u0041 gives "u0041"). At most size - 1 bytes.
void sync_json_unescape(const char* src, char* out, size_t size);

// The integer behind the first `"key":`, or def when the key is missing or no
// digit follows (an optional '-' first). Stops at the first non-digit, so 1.9
// gives 1. Values beyond the 64-bit range saturate.
int64_t sync_json_num(const char* json, const char* key, int64_t def);

// Unescapes the string value behind the first `"key":"` into out[size] (cut to
// size - 1 bytes). Gives -1 and leaves out empty when there is no complete
// value; otherwise the offset of the byte behind the closing quote.
int sync_json_str(const char* json, const char* key, char* out, size_t size);

// The same two operations without a size limit, for note texts that must
// travel whole.
std::string sync_json_escape_str(std::string_view src);
// Gives -1 (out empty) or the offset behind the closing quote.
long sync_json_str_alloc(const char* json, const char* key, std::string* out);
