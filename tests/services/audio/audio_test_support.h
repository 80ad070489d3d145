// Shared set-up for the audio service tests: a clean slot table and a small
// heap-allocated cell memory, so a stray index is an AddressSanitizer report
// instead of a silent read of a lazily mapped page.
#pragma once
#include <cstdint>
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
