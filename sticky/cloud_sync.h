// Synchronisation with the memo service: one merge request carries every note
// and the items that come back are merged into the notes (newer ts wins).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Result of the last sync run: 1 merged, 0 no answer or server error, -1
// refused or expired, -2 not logged in. Starts at -2.
extern int g_sync_state;
// Consecutive failed sync runs; the sync timer backs off by it.
extern int g_sync_fails;

// One sync run: -2 without a token; an expired token is renewed from the
// stored credentials (-1 when it stays expired; g_sync_fails untouched); then
// every note but the login note goes to "/api/merge" and, on success, the
// items that come back are merged and meta_save is called. Status 0 or 5xx
// gives 0, other refusals -1 (each adds 1 to g_sync_fails); success gives 1
// and clears g_sync_fails. The result is also stored in g_sync_state.
int cloud_sync_now();
// The same run with its requests on the network worker; done gets the
// result on the window's thread (at once when no request is needed).
void cloud_sync_async(std::function<void(int)> done);

// Channel text of a colour value: "0", "1" or "0.%03d" of (v*1000+127)/255.
// out holds at least 16 bytes.
void sync_color_norm(int v, char* out);

// One item of the merge request. The id and display key are escaped into 128
// and 192 bytes; the text travels whole. Written like snprintf into
// out[outSize]; gives the length of the whole item.
int sync_item_json(const char* id, int64_t ts, const char* text, int r, int g, int b, int x, int y, int width,
                   int height, int fontSize, const char* displayUUID, char* out, size_t outSize);
// The same item as a string.
std::string sync_item_json_str(const char* id, int64_t ts, const char* text, int r, int g, int b, int x, int y,
                               int width, int height, int fontSize, const char* displayUUID);

// The request body of a sync run over the live notes (login note left out).
// Gives ids and ts to notes that lack them and records window rectangles.
std::string sync_build_request_body();

// Merges one item (the text of one JSON object) into the notes.
void apply_remote_item(const char* item);

// Tests only: g_sync_state back to -2, g_sync_fails to 0.
void sync_reset();
