// Reading RIFF/WAVE PCM files into 16-bit mono samples.
#pragma once
#include <cstdint>
#include <cstdio>

constexpr int64_t WAV_MAX_SAMPLES = 28800000;  // ten minutes at 48 kHz

// What the chunk walk found; the defaults stand when there is no "fmt " chunk.
struct WavFormat {
    int32_t channels = 1;
    int32_t rate = 48000;
    int32_t bits = 16;
    uint32_t data_size = 0;  // bytes announced by "data"; 0 without one
};

enum class WavHeader { ok, not_riff, not_wave };

// Checks "RIFF" and "WAVE" and walks the chunks up to "data" (odd chunks
// carry their pad byte). On ok, f stands at the first sample.
WavHeader wav_read_header(FILE* f, WavFormat* fmt);

// A layout the sample count can be worked out for: at least 8 bits, 1+ channels.
bool wav_countable(const WavFormat& fmt);
// A layout the reader converts: 16-bit mono or stereo, 24-bit with any channels.
bool wav_supported(const WavFormat& fmt);

// Frames in the data chunk, at most WAV_MAX_SAMPLES. Needs wav_countable.
int64_t wav_sample_count(const WavFormat& fmt);

// Reads `samples` frames from f as 16-bit mono: stereo 16-bit is mixed down
// ((L + R) / 2 toward zero), 24-bit keeps the top 16 bits of channel 0.
// Samples past the end of the file are 0. Needs wav_supported.
void wav_read_mono(FILE* f, const WavFormat& fmt, int16_t* out, int64_t samples);
