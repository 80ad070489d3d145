// The audio slot table and its allocator.
#include "services/audio/audio_slots.h"

#include <cstdlib>
#include <cstring>

int16_t* aud_data[AUD_SLOTS];
int32_t aud_len[AUD_SLOTS];
int32_t aud_rate[AUD_SLOTS];
int32_t aud_ch[AUD_SLOTS];
int32_t aud_pos[AUD_SLOTS];
int32_t aud_init_done;
int32_t aud_cap[AUD_SLOTS];

void aud_sys_init() {
    if (aud_init_done) return;
    for (int s = 0; s < AUD_SLOTS; ++s) {
        aud_data[s] = nullptr;
        aud_len[s] = 0;
        aud_rate[s] = AUD_DEFAULT_RATE;
        aud_ch[s] = 1;
        aud_cap[s] = 0;
    }
    aud_init_done = 1;
}

int32_t aud_alloc(int32_t rate, int32_t channels, int32_t samples) {
    aud_sys_init();
    // A negative request or a failed allocation must not hand out a slot:
    // the caller would take a free slot for its own and share it later.
    if (samples < 0) return -1;
    int32_t slot = -1;
    for (int s = 0; s < AUD_SLOTS; ++s) {
        if (aud_data[s] == nullptr) {
            slot = s;
            break;
        }
    }
    if (slot < 0) return -1;
    const int32_t n = samples < AUD_MAX_SAMPLES ? samples : AUD_MAX_SAMPLES;
    // One element at least, so an empty slot still has a buffer and counts as in use.
    auto* buf = static_cast<int16_t*>(std::calloc(n > 0 ? static_cast<size_t>(n) : 1u, sizeof(int16_t)));
    if (buf == nullptr) return -1;
    aud_data[slot] = buf;
    aud_cap[slot] = n > 0 ? n : 1;
    aud_len[slot] = n;
    aud_rate[slot] = rate >= 1 ? rate : AUD_DEFAULT_RATE;
    aud_ch[slot] = channels;
    aud_pos[slot] = 0;
    return slot;
}

int32_t aud_reserve(int32_t slot, int32_t samples) {
    aud_sys_init();
    if (slot < 0 || slot >= AUD_SLOTS || samples < 0) return -1;
    const int32_t n = samples < AUD_MAX_SAMPLES ? samples : AUD_MAX_SAMPLES;
    if (aud_data[slot] != nullptr && aud_cap[slot] >= n) return aud_cap[slot];
    const int32_t room = n > 0 ? n : 1;
    auto* buf = static_cast<int16_t*>(std::calloc(static_cast<size_t>(room), sizeof(int16_t)));
    if (buf == nullptr) return -1;
    // Only values known to lie inside the old buffer are carried over.
    int32_t keep = aud_len[slot] < aud_cap[slot] ? aud_len[slot] : aud_cap[slot];
    if (keep < 0 || aud_data[slot] == nullptr) keep = 0;
    if (keep > room) keep = room;
    if (keep > 0) std::memcpy(buf, aud_data[slot], static_cast<size_t>(keep) * sizeof(int16_t));
    std::free(aud_data[slot]);
    aud_data[slot] = buf;
    aud_cap[slot] = room;
    aud_len[slot] = keep;
    return room;
}

void aud_free(int32_t slot) {
    if (slot < 0 || slot >= AUD_SLOTS) return;
    std::free(aud_data[slot]);
    aud_data[slot] = nullptr;
    aud_cap[slot] = 0;
    aud_len[slot] = 0;
    aud_pos[slot] = 0;
}
