// Audio effects and synthesis: gates, levels, volume, band estimates, mixes,
// filters, differences, sine waves and tones, cross-fades, fades, echoes and
// delays. All arithmetic on samples is done here, in 64 bits or doubles, and
// every stored value is clamped to 16 bits.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vm/arith/arith.h"
#include "vm/aud/aud.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"

namespace {

// The sine constants the synthesis opcodes have always used: the wave and
// tone opcodes take 2π to seven decimals, the seed opcode to fourteen.
constexpr double kTwoPiShort = 6.2831853;
constexpr double kTwoPiLong = 6.28318530717958;
// Peak of every appended tone, just under half of full scale, so two tones at this level can be
// summed without clipping (16000 + 16000 = 32000).
constexpr double kToneAmp = 16000.0;

// Widened before the negation, because -32768 becomes 32768, which 16 bits cannot hold.
int32_t abs_sample(int16_t s) { return s < 0 ? -static_cast<int32_t>(s) : s; }

// Operands come off the stack last pushed first, so the handle is popped last. The comparison is
// strict: threshold 100 zeroes 99 and keeps 100. The count includes samples that were already
// zero, and a threshold of 0 or less changes nothing.
void op_aud_gate() {
    const int32_t threshold = pop_int();
    const int32_t slot = aud_slot_of(pop_int());
    int32_t zeroed = 0;
    if (slot >= 0) {
        int16_t* x = aud_data[slot];
        for (int32_t i = 0, n = aud_used(slot); i < n; ++i) {
            if (abs_sample(x[i]) < threshold) {
                x[i] = 0;
                ++zeroed;
            }
        }
    }
    push_int(zeroed);
}

// Root mean square of the used samples: 300 and -400 give the root of 125000, about 353.6 before
// conversion.
void op_aud_level() {
    const int32_t slot = aud_slot_of(pop_int());
    const int32_t n = slot >= 0 ? aud_used(slot) : 0;
    // An invalid handle and an empty slot both end here, which also keeps the division by n below
    // from dividing by zero.
    if (n == 0) {
        push_int(0);
        return;
    }
    int64_t sum = 0;  // 960,000 full-scale squares need 41 bits
    for (int32_t i = 0; i < n; ++i) sum += static_cast<int64_t>(aud_data[slot][i]) * aud_data[slot][i];
    push_int(double_to_int32(std::sqrt(static_cast<double>(sum) / n)));
}

// Scales in place and pushes nothing, even for a bad handle. The product is divided last and
// truncates toward zero: 150 percent of 30000 is 45000, stored as 32767. A negative percent
// inverts the wave.
void op_aud_volume() {
    const int32_t percent = pop_int();
    const int32_t slot = aud_slot_of(pop_int());
    if (slot < 0) return;
    int16_t* x = aud_data[slot];
    for (int32_t i = 0, n = aud_used(slot); i < n; ++i) x[i] = aud_clamp(static_cast<int64_t>(x[i]) * percent / 100);
}

// Estimates a band from the steps between neighbouring samples instead of a transform: small steps
// count as mode 0, medium as mode 1, large as mode 2. Any other mode pushes 0.
void op_aud_freq() {
    const int32_t mode = pop_int();
    const int32_t slot = aud_slot_of(pop_int());
    const int32_t n = slot >= 0 ? aud_used(slot) : 0;
    if (n < 2) {
        push_int(0);
        return;
    }
    const int16_t* x = aud_data[slot];
    int64_t sum = 0;
    for (int32_t i = 1; i < n; ++i) {
        const int32_t d = std::abs(static_cast<int32_t>(x[i]) - x[i - 1]);
        const bool in_band =
            (mode == 0 && d <= 499) || (mode == 1 && d >= 500 && d <= 2999) || (mode == 2 && d >= 3000);
        if (in_band) sum += d;
    }
    // The divisor is the number of all steps, not just those in the band. Samples 0, 100, 1100 in
    // mode 1 have steps 100 and 1000; only 1000 counts, giving 1000 / 2 = 500.
    push_int(static_cast<int32_t>(sum / (n - 1)));
}

// Sums into a new slot and leaves both sources alone. The result has the shorter length and the
// first source's rate; nothing is resampled, so sources of different rates are still paired index
// by index.
void op_aud_mix() {
    const int32_t s2 = aud_slot_of(pop_int());
    const int32_t s1 = aud_slot_of(pop_int());
    if (s1 < 0 || s2 < 0) {
        push_int(-1);
        return;
    }
    const int32_t n = std::min(aud_used(s1), aud_used(s2));
    const int32_t out = aud_alloc(aud_rate[s1], 1, n);
    if (out >= 0) {
        for (int32_t i = 0; i < n; ++i)
            aud_data[out][i] = aud_clamp(static_cast<int32_t>(aud_data[s1][i]) + aud_data[s2][i]);
        aud_len[out] = n;
    }
    aud_push_handle(out);
}

// One-pole filter; the state carries on unrounded while each sample is
// replaced by the truncated output.
void op_aud_filter() {
    const int32_t cutoff = pop_int();
    const int32_t mode = pop_int();
    const int32_t slot = aud_slot_of(pop_int());
    if (slot < 0) return;
    // Added as doubles, so a large cutoff plus the rate cannot overflow an integer.
    const double denom = static_cast<double>(cutoff) + aud_rate[slot];
    // A cutoff that cancels the rate has no response; it passes nothing
    // rather than filling the slot with infinities.
    const double alpha = denom != 0.0 ? cutoff / denom : 0.0;
    const double feedback = mode == 1 ? 1.0 - alpha : alpha;
    int16_t* x = aud_data[slot];
    double y = 0.0;
    double prev = 0.0;
    for (int32_t i = 0, n = aud_used(slot); i < n; ++i) {
        const double in = x[i];
        // Mode 0 is a low-pass that moves y by alpha of its distance to the input: with alpha 0.2,
        // a constant 1000 gives 200, then 360. Other modes follow changes in the input, and only
        // mode 1 takes 1 - alpha as its feedback.
        if (mode == 0) y = y + alpha * (in - y);
        else y = feedback * (y + in - prev);
        // Must keep the unfiltered input, since the next line overwrites x[i].
        prev = in;
        x[i] = aud_clamp_double(y);
    }
}

void op_aud_delta() {
    const int32_t src = aud_slot_of(pop_int());
    if (src < 0) {
        push_int(-1);
        return;
    }
    const int32_t n = aud_used(src);
    const int32_t out = aud_alloc(aud_rate[src], 1, n);
    if (out >= 0) {
        const int16_t* x = aud_data[src];
        int16_t* y = aud_data[out];
        // The first sample is kept whole, so a running sum wrapped to 16 bits rebuilds the source.
        // A step from 30000 to -30000 is stored as 5536, and 30000 + 5536 wraps back to -30000.
        if (n > 0) y[0] = x[0];
        // Differences wrap to 16 bits: they are a transform, not a level.
        for (int32_t i = 1; i < n; ++i) y[i] = static_cast<int16_t>(static_cast<int32_t>(x[i]) - x[i - 1]);
        aud_len[out] = n;
    }
    aud_push_handle(out);
}

void op_aud_wave() {
    int32_t rate = pop_int();
    const int32_t ms = pop_int();
    int32_t amp = pop_int();
    const int32_t freq = pop_int();
    if (rate <= 0) rate = AUD_DEFAULT_RATE;
    if (amp <= 0) amp = 16000;
    if (amp > 32767) amp = 32767;
    const int64_t span = static_cast<int64_t>(ms) * rate;
    // The span is in thousandths of a sample: 250 ms at 8000 gives 2000000 / 1000 = 2000. The cap
    // is applied before the count is narrowed to 32 bits.
    const int64_t count = span > 960000999 ? AUD_MAX_SAMPLES : span / 1000;
    const int32_t out = count < 0 ? -1 : aud_alloc(rate, 1, static_cast<int32_t>(count));
    if (out >= 0) {
        const int32_t n = aud_len[out];
        for (int32_t i = 0; i < n; ++i)
            aud_data[out][i] = aud_clamp_double(std::sin(kTwoPiShort * freq * i / rate) * amp);
    }
    aud_push_handle(out);
}

// Overwrites the start of an existing slot and pushes how many samples were written. The amplitude
// is in thousandths of full scale, since 1000 * 32.767 is 32767.
void op_aud_seed() {
    const int32_t n = pop_int();
    const int32_t amp = pop_int();
    const int32_t freq = pop_int();
    const int32_t slot = aud_slot_of(pop_int());
    if (slot < 0 || n <= 0) {
        push_int(-1);
        return;
    }
    const int32_t count = std::min(n, aud_used(slot));
    const int32_t rate = aud_rate[slot] > 0 ? aud_rate[slot] : AUD_DEFAULT_RATE;
    for (int32_t i = 0; i < count; ++i)
        aud_data[slot][i] = aud_clamp_double(std::sin(kTwoPiLong * freq * i / rate) * amp * 32.767);
    push_int(count);
}

void op_aud_overlap() {
    const int32_t n = pop_int();
    const int32_t s2 = aud_slot_of(pop_int());
    const int32_t s1 = aud_slot_of(pop_int());
    if (s1 < 0 || s2 < 0 || n <= 0) {
        push_int(-1);
        return;
    }
    const int32_t len1 = aud_used(s1);
    const int32_t count = std::min({n, aud_used(s2), len1});
    // The fade covers the last samples of the first slot: length 1000 and count 200 start at 800.
    // Only that slot changes, and the rest of the second is not appended.
    int16_t* tail = aud_data[s1] + (len1 - count);
    const int16_t* head = aud_data[s2];
    for (int32_t i = 0; i < count; ++i) {
        // With count 4 the weights of the second slot are 0, 0.25, 0.5 and 0.75, so it never fully
        // takes over.
        const double t = static_cast<double>(i) / count;
        tail[i] = aud_clamp_double((1.0 - t) * tail[i] + t * head[i]);
    }
    push_int(count);
}

void op_aud_fade() {
    const int32_t n = pop_int();
    const int32_t to = pop_int();
    const int32_t from = pop_int();
    const int32_t slot = aud_slot_of(pop_int());
    if (slot < 0 || n <= 0) {
        push_int(-1);
        return;
    }
    const int32_t count = std::min(n, aud_used(slot));
    const int64_t step = static_cast<int64_t>(to) - from;
    int16_t* x = aud_data[slot];
    for (int32_t i = 0; i < count; ++i) {
        // From 0 to 1000 over 4 samples the gains are 0, 250, 500 and 750; the end gain itself is
        // not reached, and samples past count keep their level.
        const int64_t gain = from + (i * step) / count;  // thousandths
        const int64_t v = gain * x[i];
        x[i] = v > 32767999 ? 32767 : (v < -32768999 ? -32768 : static_cast<int16_t>(v / 1000));
    }
    push_int(count);
}

// Delay is in samples and gain in thousandths. With delay 100 and gain 500, a lone 8000 at index 0
// adds 4000 at 100 and 2000 at 200.
void op_aud_reverb() {
    const int32_t gain = pop_int();
    const int32_t delay = pop_int();
    const int32_t slot = aud_slot_of(pop_int());
    if (slot < 0 || delay <= 0) {
        push_int(-1);
        return;
    }
    int16_t* x = aud_data[slot];
    // In increasing order, so each echo feeds the later ones.
    for (int32_t i = delay, n = aud_used(slot); i < n; ++i)
        x[i] = aud_clamp(x[i] + static_cast<int64_t>(x[i - delay]) * gain / 1000);
    push_int(1);
}

void op_aud_delay() {
    const int32_t n = pop_int();
    const int32_t slot = aud_slot_of(pop_int());
    if (slot < 0 || n <= 0) {
        push_int(-1);
        return;
    }
    const int32_t len = aud_used(slot);
    // Capped at the length so that len - k below cannot go negative; a longer delay just silences
    // the slot.
    const int32_t k = std::min(n, len);
    int16_t* x = aud_data[slot];
    // The ranges overlap, hence memmove, and it must run before the memset clears the front. The
    // length stays the same, so the last k samples are lost.
    std::memmove(x + k, x, static_cast<size_t>(len - k) * sizeof(int16_t));
    std::memset(x, 0, static_cast<size_t>(k) * sizeof(int16_t));
    push_int(1);
}

// Appends a tone at the slot's cursor; it stops at the end of the slot.
void append_tone(bool by_note) {
    const int32_t ms = pop_int();
    const int32_t f = pop_int();
    const int32_t slot = aud_slot_of(pop_int());
    if (slot < 0 || ms <= 0) {
        push_int(-1);
        return;
    }
    // Notes count in semitones with 69 at 440 Hz, so 81, twelve higher, gives 880.
    const double freq = by_note ? 440.0 * std::pow(2.0, (f - 69) / 12.0) : static_cast<double>(f);
    const int32_t rate = aud_rate[slot] > 0 ? aud_rate[slot] : AUD_DEFAULT_RATE;
    const int64_t count = static_cast<int64_t>(ms) * rate / 1000;
    if (aud_pos[slot] < 0) aud_pos[slot] = 0;
    // The cursor stays after the last sample written, so successive calls lay tones end to end,
    // each starting again at phase zero.
    for (int64_t i = 0; i < count && aud_pos[slot] < aud_len[slot]; ++i)
        aud_data[slot][aud_pos[slot]++] =
            aud_clamp_double(std::sin(kTwoPiShort * freq * static_cast<double>(i) / rate) * kToneAmp);
    push_int(1);
}

void op_aud_tone2() { append_tone(false); }
void op_aud_note2() { append_tone(true); }

// Mixes into the destination slot itself, over the shorter of the two lengths.
void op_aud_mix2() {
    // The limit of 200 also keeps the 32-bit sum below in range: 2 * 32768 * 200 is 13107200.
    const int32_t gsrc = std::clamp(pop_int(), 0, 200);
    const int32_t gdst = std::clamp(pop_int(), 0, 200);
    const int32_t src = aud_slot_of(pop_int());
    const int32_t dst = aud_slot_of(pop_int());
    if (src < 0 || dst < 0) {
        push_int(-1);
        return;
    }
    const int32_t n = std::min(aud_used(src), aud_used(dst));
    const int16_t* s = aud_data[src];
    int16_t* d = aud_data[dst];
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = s[i] * gsrc + d[i] * gdst;  // percent
        // The bounds are the last values that still divide into 16 bits: 3276799 / 100 is 32767
        // and -3276899 / 100 is -32768.
        d[i] = v > 3276799 ? 32767 : (v < -3276899 ? -32768 : static_cast<int16_t>(v / 100));
    }
    push_int(1);
}

}  // namespace

// The handlers are local to the unnamed namespace, so a new one also needs a line here to be
// reachable.
VANTEL_FAMILY_PART(aud, fx) {
    family.add(OP_AUD_GATE, op_aud_gate);
    family.add(OP_AUD_LEVEL, op_aud_level);
    family.add(OP_AUD_VOLUME, op_aud_volume);
    family.add(OP_AUD_FREQ, op_aud_freq);
    family.add(OP_AUD_MIX, op_aud_mix);
    family.add(OP_AUD_FILTER, op_aud_filter);
    family.add(OP_AUD_DELTA, op_aud_delta);
    family.add(OP_AUD_WAVE, op_aud_wave);
    family.add(OP_AUD_SEED, op_aud_seed);
    family.add(OP_AUD_OVERLAP, op_aud_overlap);
    family.add(OP_AUD_FADE, op_aud_fade);
    family.add(OP_AUD_REVERB, op_aud_reverb);
    family.add(OP_AUD_DELAY, op_aud_delay);
    family.add(OP_AUD_TONE2, op_aud_tone2);
    family.add(OP_AUD_NOTE2, op_aud_note2);
    family.add(OP_AUD_MIX2, op_aud_mix2);
}
