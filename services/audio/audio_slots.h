// Audio slots: eight in-memory buffers of signed 16-bit PCM samples, kept in
// parallel tables indexed by the bare slot number 0..7. VM programs see a slot
// as the handle 40000 + slot; the functions here take and return bare slots.
//
// A slot is in use exactly when its buffer pointer is non-null. Buffers come
// from the C allocator (calloc) and are released with free(); aud_free does
// both steps for a caller that just wants the slot back.
#pragma once
#include <cstdint>

constexpr int AUD_SLOTS = 8;
constexpr int32_t AUD_MAX_SAMPLES = 960000;  // 20 s of mono at 48 kHz
constexpr int32_t AUD_DEFAULT_RATE = 48000;
constexpr int32_t AUD_HANDLE_BASE = 40000;  // VM handle = base + slot

extern int16_t* aud_data[AUD_SLOTS];  // sample buffer; null = free slot
extern int32_t aud_len[AUD_SLOTS];    // 16-bit values in use, channels interleaved
extern int32_t aud_rate[AUD_SLOTS];   // Hz
extern int32_t aud_ch[AUD_SLOTS];     // channel count
extern int32_t aud_pos[AUD_SLOTS];    // write cursor of the tone and note opcodes
extern int32_t aud_init_done;         // 1 once the table has been set up
// Values the buffer really holds, kept by aud_alloc, aud_reserve and aud_free.
// Code that installs a buffer of its own after aud_free leaves it at 0, which
// only makes aud_reserve replace that buffer: it never overstates the room.
extern int32_t aud_cap[AUD_SLOTS];

// Sets every slot free (no buffer, length 0, 48000 Hz, 1 channel) the first
// time it runs; later calls do nothing so live buffers are never dropped.
void aud_sys_init();

// Takes the lowest free slot with a zero-filled buffer of min(samples, 960000)
// values. Returns the slot, or -1 (slot untouched) when all eight are in use,
// samples < 0 or the buffer cannot be obtained. A request of 0 samples still
// takes the slot (a one-element buffer, length 0). rate < 1 means 48000.
int32_t aud_alloc(int32_t rate, int32_t channels, int32_t samples);

// Makes the slot's buffer hold at least min(samples, 960000) values, taking
// the slot when it has no buffer (rate, channels and cursor are left alone).
// A buffer that is already large enough is kept as it is; a smaller one is
// replaced by a zero-filled one that keeps the first aud_len values (aud_len
// is cut to what was kept). Returns the capacity, or -1 (slot unchanged) for
// a slot outside 0..7, samples < 0 or a failed allocation.
int32_t aud_reserve(int32_t slot, int32_t samples);

// Releases a slot's buffer and marks it free (length and cursor 0).
// Out-of-range slots are ignored.
void aud_free(int32_t slot);

// Writes the slot as a 16-bit PCM RIFF/WAVE file: a 44-byte header and the
// aud_len values in buffer order. Returns 0 when the whole file was written
// and closed, -1 otherwise (bad slot, no buffer: no file is created; open,
// write or close failure: the file may be incomplete).
int aud_write_wav(const char* path, int32_t slot);

// The 44-byte header aud_write_wav puts before `len` 16-bit values of
// `channels` interleaved channels at `rate` Hz.
constexpr int AUD_WAV_HEADER_BYTES = 44;
void aud_wav_header(unsigned char h[AUD_WAV_HEADER_BYTES], int64_t len, int32_t channels, int32_t rate);
