// Shared set-up for the audio service tests: a clean slot table and a small
// heap-allocated cell memory, so a stray index is an AddressSanitizer report
// instead of a silent read of a lazily mapped page.
#pragma once
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/core_state.h"
#include "services/audio/audio_slots.h"

inline void reset_audio_slots() {
    for (int s = 0; s < AUD_SLOTS; ++s) aud_free(s);
    for (int s = 0; s < AUD_SLOTS; ++s) {
        aud_len[s] = 0;
        aud_rate[s] = 0;
        aud_ch[s] = 0;
        aud_pos[s] = 0;
    }
    aud_init_done = 0;
}

class SmallCells {
public:
    explicit SmallCells(int32_t count) : cells_(static_cast<size_t>(count)), saved_(memory), saved_max_(MEM_MAX) {
        memory = cells_.data();
        MEM_MAX = count;
    }
    ~SmallCells() {
        memory = saved_;
        MEM_MAX = saved_max_;
    }
    SmallCells(const SmallCells&) = delete;
    SmallCells& operator=(const SmallCells&) = delete;

private:
    std::vector<Cube> cells_;
    Cube* saved_;
    int32_t saved_max_;
};

// Seeded test signals for the codec: 0 narrow noise, 1 full-range noise,
// 2 extremes, 3 slow sine, 4 silence then a step.
inline std::vector<int16_t> codec_test_signal(int len, int kind, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<int16_t> x(static_cast<size_t>(len));
    for (size_t i = 0; i < x.size(); ++i) {
        int16_t& s = x[i];
        if (kind == 0) s = static_cast<int16_t>(static_cast<int>(rng() % 41) - 20);
        else if (kind == 1) s = static_cast<int16_t>(rng());
        else if (kind == 2) s = (rng() & 1) ? 32767 : -32768;
        else if (kind == 3) s = static_cast<int16_t>(12000.0 * std::sin(0.013 * static_cast<double>(i)));
        else s = i < 40 ? 0 : -20000;
    }
    return x;
}
