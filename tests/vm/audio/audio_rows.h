// Rows for the audio opcodes: slots preset from the test, a program run
// through the real run loop, and what the stack and the slots hold after.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "services/audio/audio_slots.h"
#include "tests/vm/program_fixture.h"

// The slot table is not part of the machine the fixture resets.
inline void free_all_slots() {
    aud_sys_init();
    for (int s = 0; s < AUD_SLOTS; ++s) aud_free(s);
}

// Takes the lowest free slot with exactly these samples.
inline int preset_slot(const std::vector<int16_t>& samples, int32_t rate = 8000) {
    const int slot = aud_alloc(rate, 1, static_cast<int32_t>(samples.size()));
    if (slot >= 0 && !samples.empty()) std::memcpy(aud_data[slot], samples.data(), samples.size() * sizeof(int16_t));
    return slot;
}

inline std::vector<int16_t> slot_samples(int slot) {
    if (slot < 0 || slot >= AUD_SLOTS || aud_data[slot] == nullptr) return {};
    return std::vector<int16_t>(aud_data[slot], aud_data[slot] + aud_len[slot]);
}

struct AudRow {
    std::string name;
    std::vector<std::vector<int16_t>> slots;  // preset into slots 0, 1, ...
    std::vector<ProgItem> items;
    std::vector<int32_t> stack;
    // Slot contents after the run (slot, samples); unchecked when empty.
    std::vector<std::pair<int, std::vector<int16_t>>> after = {};
    int32_t rate = 8000;  // of the preset slots
};

inline void PrintTo(const AudRow& row, std::ostream* os) { *os << row.name; }
inline std::string aud_row_name(const testing::TestParamInfo<AudRow>& info) { return info.param.name; }

inline ProgramResult run_audio(const std::vector<std::vector<int16_t>>& slots, const ProgramSpec& spec,
                               int32_t rate = 8000) {
    free_all_slots();
    for (const auto& s : slots) EXPECT_GE(preset_slot(s, rate), 0);
    return run_program(spec);
}

inline void expect_aud_row(const AudRow& row) {
    const ProgramResult r = run_audio(row.slots, ProgramSpec(row.items), row.rate);
    EXPECT_EQ(r.ints(), row.stack) << "stderr:\n" << r.err;
    for (const auto& [slot, samples] : row.after) EXPECT_EQ(slot_samples(slot), samples) << "slot " << slot;
}
