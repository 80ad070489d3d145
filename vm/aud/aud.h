// Helpers shared by the audio opcode sources (vm/aud*.cpp): reading a VM
// audio handle as a slot, and storing samples.
#pragma once
#include <cmath>
#include <cstdint>

#include "services/audio/audio_slots.h"

// Slot of a handle whatever the slot holds: handle - 40000 when that lies in
// 0..7 (formed in 64 bits, so no handle wraps into range), else -1.
inline int32_t aud_slot_index(int32_t handle) {
    const int64_t s = static_cast<int64_t>(handle) - AUD_HANDLE_BASE;
    return s >= 0 && s < AUD_SLOTS ? static_cast<int32_t>(s) : -1;
}

// Slot of a valid handle (in range and with a sample buffer), else -1.
inline int32_t aud_slot_of(int32_t handle) {
    const int32_t s = aud_slot_index(handle);
    return s >= 0 && aud_data[s] != nullptr ? s : -1;
}

// Samples in use of a valid slot, never negative.
inline int32_t aud_used(int32_t slot) { return aud_len[slot] > 0 ? aud_len[slot] : 0; }

inline int16_t aud_clamp(int64_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

// A double truncated toward zero and clamped to 16 bits (NaN gives 0).
inline int16_t aud_clamp_double(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    return static_cast<int16_t>(v);
}

// Sample count of a slot made for `seconds` of audio at `rate`, formed in
// 64 bits and capped at what a slot may hold.
inline int32_t aud_seconds(int64_t rate, int64_t seconds) {
    const int64_t n = rate * seconds;
    return n < AUD_MAX_SAMPLES ? static_cast<int32_t>(n) : AUD_MAX_SAMPLES;
}

// Pushes the handle of a slot, or -1 for a negative slot.
void aud_push_handle(int32_t slot);
