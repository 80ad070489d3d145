// The CAF3 cube codec: second-order prediction residuals in balanced ternary.
#include "services/audio/caf3_codec.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/core_state.h"
#include "core/memory.h"
#include "services/audio/audio_slots.h"
#include "services/audio/caf3_pack.h"

namespace {

constexpr int ENC_MAX_WIDTH = 12;  // |residual| <= 131070 needs 12 digits

// (3^m - 1) / 2: the largest magnitude that m balanced trits hold.
constexpr uint32_t kReach[14] = {0, 1, 4, 13, 40, 121, 364, 1093, 3280, 9841, 29524, 88573, 265720, 797161};

// Balanced-ternary digits of v in a field of m trits, least significant
// first; |v| must fit the field. Shifting by the field's reach makes every
// digit an ordinary base-3 digit minus one: no sign cases, no branches.
void bt_digits(int32_t v, int8_t* out, int m) {
    uint32_t u = static_cast<uint32_t>(v) + kReach[m];
    for (int i = 0; i < m; ++i) {
        out[i] = static_cast<int8_t>(static_cast<int>(u % 3u) - 1);
        u /= 3u;
    }
}

// Six balanced trits of every base-3 number below 3^6, in 8-byte rows so a
// row is copied as one word.
struct SixTrits {
    int8_t row[729][8];
    constexpr SixTrits() : row() {
        for (int i = 0; i < 729; ++i) {
            int u = i;
            for (int k = 0; k < 6; ++k) {
                row[i][k] = static_cast<int8_t>(u % 3 - 1);
                u /= 3;
            }
        }
    }
};
constexpr SixTrits kSixTrits;

// Balanced-ternary digit count of a magnitude: the smallest m with (3^m - 1) / 2 >= a.
int digit_count(uint32_t a) {
    int m = 0;
    while (a > kReach[m]) ++m;
    return m;
}

// The value of n trits, least significant first, wrapping in 32 bits as
// cube_to_int does (foreign cells may hold bytes other than -1..1).
int32_t trit_value(const int8_t* t, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v * 3u + static_cast<uint32_t>(static_cast<int32_t>(t[i]));
    return static_cast<int32_t>(v);
}

// Trits a field's value may be read with past its end (multiplied by zero).
constexpr int kFieldSlack = 16;

// trit_value of each of the c fields of w trits in stream, which has
// kFieldSlack readable bytes after the last field: the sum of t[i] 3^i
// modulo 2^32, which is what Horner's rule wrapping in 32 bits gives.
void trit_values(const int8_t* stream, int w, int c, int32_t* out) {
#if defined(__SSE2__)
    // Sixteen trits of a field at a time as 16-bit lanes, weighted 3^0..3^7
    // in each half (zero past the field) and summed pairwise by madd; the
    // upper half counts 3^8 times.
    alignas(16) int16_t wlo[8], whi[8];
    int16_t p = 1;
    for (int i = 0; i < 8; ++i, p = static_cast<int16_t>(p * 3)) {
        wlo[i] = i < w ? p : int16_t{0};
        whi[i] = i + 8 < w ? p : int16_t{0};
    }
    const __m128i lo_w = _mm_load_si128(reinterpret_cast<const __m128i*>(wlo));
    const __m128i hi_w = _mm_load_si128(reinterpret_cast<const __m128i*>(whi));
    for (int j = 0; j < c; ++j) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stream + j * w));
        const __m128i lo = _mm_madd_epi16(_mm_srai_epi16(_mm_unpacklo_epi8(t, t), 8), lo_w);
        const __m128i hi = _mm_madd_epi16(_mm_srai_epi16(_mm_unpackhi_epi8(t, t), 8), hi_w);
        // Lane 0 ends up with the lower half's sum, lane 2 with the upper's.
        __m128i sum = _mm_add_epi32(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
        sum = _mm_add_epi32(sum, _mm_srli_epi64(sum, 32));
        // Each half's sum fits 32 bits for any bytes; the last step wraps.
        const uint32_t low = static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
        const uint32_t high = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
        out[j] = static_cast<int32_t>(low + 6561u * high);
    }
#else
    uint32_t acc[CAF3_BLOCK] = {};
    uint32_t weight = 1;
    for (int i = 0; i < w; ++i, weight *= 3u)
        for (int j = 0; j < c; ++j) acc[j] += static_cast<uint32_t>(static_cast<int32_t>(stream[j * w + i])) * weight;
    for (int j = 0; j < c; ++j) out[j] = static_cast<int32_t>(acc[j]);
#endif
}

int16_t clamp16(int64_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

void data_cube(Cube* c, const int8_t* trits, int k) {
    std::memset(c, 0, sizeof *c);
    std::memcpy(c->t, trits, static_cast<size_t>(k));
    c->type = 1;
    c->kind = 1;
}

// Writes cubes at consecutive cells while they stay below the limit.
struct CubeSink {
    int64_t next;
    int64_t limit;
    int32_t written = 0;
    bool put(const Cube& c) {
        if (next >= limit) return false;
        mem_note_written(next);
        memory[next++] = c;
        ++written;
        return true;
    }
    // The cube to be written next, built in place (null at the limit);
    // done() then counts it.
    Cube* slot() {
        if (next >= limit) return nullptr;
        mem_note_written(next);
        return &memory[next];
    }
    bool done() {
        ++next;
        ++written;
        return true;
    }
};

// Gathers cubes in a run small enough to stay in cache and hands each full
// run to the caller's output, so a converter never needs cells for the
// whole sequence.
struct RunSink {
    static constexpr int32_t kRun = 2048;
    Caf3Output& out;
    Cube run[kRun];
    int32_t held = 0;
    int32_t written = 0;
    bool failed = false;
    explicit RunSink(Caf3Output& o) : out(o) {}
    bool put(const Cube& c) {
        run[held++] = c;
        ++written;
        return held < kRun || flush();
    }
    // Built in place, a data cube is not first assembled on the stack and
    // then copied: that copy reads back bytes just stored in pieces, which
    // stalls on every cube.
    Cube* slot() { return &run[held]; }
    bool done() {
        ++held;
        ++written;
        return held < kRun || flush();
    }
    bool flush() {
        if (held > 0 && !out.take(run, held)) failed = true;
        held = 0;
        return !failed;
    }
};

template <class Sink>
bool emit_block(Sink& out, const int32_t* r, int c) {
    uint32_t peak = 0;
    for (int j = 0; j < c; ++j) {
        const uint32_t a = r[j] < 0 ? 0u - static_cast<uint32_t>(r[j]) : static_cast<uint32_t>(r[j]);
        peak = a > peak ? a : peak;
    }
    int w = digit_count(peak);
    if (w < 1) w = 1;
    Cube h;
    std::memset(&h, 0, sizeof h);
    bt_digits(w, h.t, 4);
    bt_digits(c, h.t + 4, 4);
    h.t[8] = 1;
    h.type = 1;
    if (!out.put(h)) return false;

    int8_t stream[ENC_MAX_WIDTH * CAF3_BLOCK + CAF3_PACK_SLACK];
    caf3_pack_trits(r, c, w, stream);
    const int total = w * c;
    int pos = 0;
    for (; pos + 24 <= total; pos += 24) {
        Cube* d = out.slot();
        if (d == nullptr) return false;
        data_cube(d, stream + pos, 24);
        if (!out.done()) return false;
    }
    const int k = total - pos;
    if (k == 0) return true;
    Cube* d = out.slot();
    if (d == nullptr) return false;
    data_cube(d, stream + pos, k);
    // 22 or 23 trits would share t21..t23 with the length field: such a last
    // cube goes out as a full data cube, and the decoder takes only the
    // trits its block still needs, so the round trip stays exact.
    if (k <= 21) {
        d->layer = 1;
        bt_digits(k - 13, d->t + 21, 3);
    }
    return out.done();
}

}  // namespace

void caf3_pack_trits(const int32_t* r, int c, int w, int8_t* stream) {
    // Offset by the field's reach, a residual is an ordinary base-3 number
    // below 3^w: its digits come out six at a time as table rows. A row may
    // run past the field; the next residual overwrites that part, and after
    // the last one it falls in the slack.
    const uint32_t reach = kReach[w];
    for (int j = 0; j < c; ++j) {
        uint32_t u = static_cast<uint32_t>(r[j]) + reach;
        int8_t* out = stream + j * w;
        for (int i = 0; i < w; i += 6) {
            std::memcpy(out + i, kSixTrits.row[u % 729u], 8);
            u /= 729u;
        }
    }
}

void caf3_pack_trits_by_digit(const int32_t* r, int c, int w, int8_t* stream) {
    for (int j = 0; j < c; ++j) bt_digits(r[j], stream + j * w, w);
}

int64_t caf3_max_cubes(int64_t n) {
    const int64_t blocks = n > 2 ? (n - 2 + CAF3_BLOCK - 1) / CAF3_BLOCK : 0;
    return 6 + blocks * (1 + ENC_MAX_WIDTH);
}

namespace {

// Second-order residuals of x[0..n) (n - 2 of them, none for n <= 2) in a
// fresh buffer the caller frees. False when the buffer cannot be had.
bool residuals(const int16_t* x, int64_t n, int32_t** out) {
    *out = nullptr;
    if (n <= 2) return true;
    int32_t* r = static_cast<int32_t*>(std::malloc(static_cast<size_t>(n - 2) * sizeof(int32_t)));
    if (r == nullptr) return false;
    for (int64_t i = 2; i < n; ++i) r[i - 2] = x[i] - 2 * x[i - 1] + x[i - 2];
    *out = r;
    return true;
}

// The first header cube: the format's magic trits in an integer data cube.
Cube magic_cube() {
    Cube c;
    std::memset(&c, 0, sizeof c);
    const int8_t magic[6] = {-1, 1, 1, 1, -1, 1};
    std::memcpy(c.t + 1, magic, sizeof magic);
    c.type = 1;
    c.kind = 1;
    return c;
}

// Puts the whole sequence of `slot` (valid, with its residuals r) into out
// until out refuses a cube; the trailer only after everything else went in.
template <class Sink>
void encode_into(int32_t slot, const int32_t* r, Sink& out) {
    const int16_t* x = aud_data[slot];
    const int64_t n = aud_len[slot] > 0 ? aud_len[slot] : 0;
    Cube c = magic_cube();
    // An empty slot has no samples to repeat: both sample cubes hold 0.
    const int32_t x0 = n >= 1 ? x[0] : 0;
    const int32_t x1 = n >= 2 ? x[1] : x0;
    bool ok = out.put(c) && out.put(*int_to_cube(&c, aud_rate[slot])) &&
              out.put(*int_to_cube(&c, static_cast<int32_t>(n))) && out.put(*int_to_cube(&c, x0)) &&
              out.put(*int_to_cube(&c, x1));
    for (int64_t i0 = 2; ok && i0 < n; i0 += CAF3_BLOCK) {
        const int cnt = static_cast<int>(n - i0 < CAF3_BLOCK ? n - i0 : CAF3_BLOCK);
        ok = emit_block(out, r + (i0 - 2), cnt);
    }
    if (ok) out.put(*int_to_cube(&c, out.written + 1));
}

}  // namespace

int32_t aud_encode_caf(int32_t slot, int32_t cell, int64_t cell_limit) {
    if (slot < 0 || slot >= AUD_SLOTS || aud_data[slot] == nullptr || cell < 0 || memory == nullptr) return 0;
    int64_t limit = MEM_MAX;
    if (cell_limit >= 0 && cell_limit < limit) limit = cell_limit;
    // Residuals first: if the scratch cannot be had, nothing has been written.
    int32_t* r = nullptr;
    if (!residuals(aud_data[slot], aud_len[slot], &r)) return 0;
    CubeSink out{cell, limit};
    encode_into(slot, r, out);
    std::free(r);
    return out.written;
}

int32_t aud_encode_caf_to(int32_t slot, Caf3Output& out) {
    if (slot < 0 || slot >= AUD_SLOTS || aud_data[slot] == nullptr) return 0;
    int32_t* r = nullptr;
    if (!residuals(aud_data[slot], aud_len[slot], &r)) return 0;
    // The runs are large: off the stack.
    RunSink* sink = new (std::nothrow) RunSink(out);
    int32_t n = 0;
    if (sink != nullptr) {
        encode_into(slot, r, *sink);
        if (sink->flush()) n = sink->written;
        delete sink;
    }
    std::free(r);
    return n;
}

void aud_decode_caf(int32_t cell, int32_t ncubes, int32_t slot) {
    if (slot < 0 || slot >= AUD_SLOTS || aud_data[slot] == nullptr) return;
    int16_t* x = aud_data[slot];
    const int64_t cap = aud_len[slot] > 0 ? aud_len[slot] : 0;
    const int64_t A = cell;
    // The address and count may come straight from a VM program.
    if (memory == nullptr || A < 0 || A + 4 >= MEM_MAX) {
        aud_len[slot] = 0;
        return;
    }
    const int32_t count = cube_to_int(&memory[A + 2]);
    const int64_t n = count >= 1 ? (count < cap ? count : cap) : cap;
    if (n >= 1) x[0] = static_cast<int16_t>(cube_to_int(&memory[A + 3]));
    if (n >= 2) x[1] = static_cast<int16_t>(cube_to_int(&memory[A + 4]));
    if (n <= 2) {
        aud_len[slot] = static_cast<int32_t>(n);
        return;
    }
    int64_t end = A + static_cast<int64_t>(ncubes) - 1;  // the trailer is never read
    if (end > MEM_MAX) end = MEM_MAX;

    int64_t i = 2;
    int8_t stream[CAF3_MAX_WIDTH * CAF3_BLOCK];
    for (int64_t p = A + 5; p < end && i < n;) {
        const Cube& h = memory[p++];
        if (h.kind != 0 || h.t[8] != 1) continue;  // not a block header: skip
        int w = trit_value(h.t, 4);
        w = w < 1 ? 1 : (w > CAF3_MAX_WIDTH ? CAF3_MAX_WIDTH : w);
        int c = trit_value(h.t + 4, 4);
        if (c < 1 || c > CAF3_BLOCK) c = CAF3_BLOCK;
        const int total = w * c;
        int got = 0;
        for (; p < end && got < total; ++p) {
            const Cube& d = memory[p];
            int k = 24;
            if (d.layer == 1 && d.kind != -1) {
                k = 13 + d.t[21] + 3 * d.t[22] + 9 * d.t[23];
                if (k < 1 || k > 24) k = 24;
            }
            if (k > total - got) k = total - got;
            std::memcpy(stream + got, d.t, static_cast<size_t>(k));
            got += k;
        }
        // A stream cut short by the end bound rebuilds from zero trits.
        if (got < total) std::memset(stream + got, 0, static_cast<size_t>(total - got));
        for (int j = 0; j < c && i < n; ++j, ++i) {
            const int32_t res = trit_value(stream + j * w, w);
            x[i] = clamp16(static_cast<int64_t>(res) + 2 * x[i - 1] - x[i - 2]);
        }
    }
    aud_len[slot] = static_cast<int32_t>(i);
}

struct Caf3Encoder::State {
    RunSink sink;
    int32_t rate;
    int32_t n;
    int64_t seen = 0;
    int32_t x0 = 0;
    int32_t prev2 = 0;  // x[i - 2]
    int32_t prev1 = 0;  // x[i - 1]
    int32_t r[CAF3_BLOCK];
    int held = 0;  // residuals of the block being gathered
    bool ok = true;
    State(Caf3Output& out, int32_t rate_, int32_t n_) : sink(out), rate(rate_), n(n_) {}

    // The five header cubes, once both sample cubes are known.
    void header(int32_t x1) {
        Cube c = magic_cube();
        ok = sink.put(c) && sink.put(*int_to_cube(&c, rate)) && sink.put(*int_to_cube(&c, n)) &&
             sink.put(*int_to_cube(&c, x0)) && sink.put(*int_to_cube(&c, x1));
    }
};

Caf3Encoder::Caf3Encoder(int32_t rate, int32_t n, Caf3Output& out)
    : state_(new (std::nothrow) State(out, rate, n < 0 ? 0 : n)) {}

Caf3Encoder::~Caf3Encoder() { delete state_; }

bool Caf3Encoder::feed(const int16_t* x, int64_t m) {
    State* s = state_;
    if (s == nullptr) return false;
    int64_t k = 0;
    // The first two samples go into the header, not into a residual.
    for (; k < m && s->seen < 2; ++k, ++s->seen) {
        if (s->seen == 0) {
            s->x0 = x[k];
            s->prev1 = x[k];
        } else {
            s->header(x[k]);
            s->prev2 = s->prev1;
            s->prev1 = x[k];
        }
    }
    const int64_t first = k;
    int32_t p2 = s->prev2, p1 = s->prev1;
    for (; s->ok && k < m; ++k) {
        const int32_t v = x[k];
        s->r[s->held++] = v - 2 * p1 + p2;
        p2 = p1;
        p1 = v;
        if (s->held == CAF3_BLOCK) {
            s->ok = emit_block(s->sink, s->r, CAF3_BLOCK);
            s->held = 0;
        }
    }
    s->seen += k - first;
    s->prev2 = p2;
    s->prev1 = p1;
    return s->ok;
}

int32_t Caf3Encoder::finish() {
    State* s = state_;
    if (s == nullptr) return 0;
    // An empty slot has no samples to repeat: both sample cubes hold 0.
    if (s->seen == 0) s->header(0);
    else if (s->seen == 1) s->header(s->x0);
    if (s->ok && s->held > 0) s->ok = emit_block(s->sink, s->r, s->held);
    s->held = 0;
    Cube c;
    if (s->ok) s->sink.put(*int_to_cube(&c, s->sink.written + 1));
    return s->sink.flush() && s->ok ? s->sink.written : 0;
}

namespace {

// The cells of a streamed sequence, one at a time, up to an end bound.
struct CubeCursor {
    Caf3Input& in;
    int64_t end;
    const Cube* run = nullptr;
    int32_t left = 0;
    int64_t pos = 0;
    bool dry = false;
    const Cube* next() {
        if (pos >= end) return nullptr;
        if (left == 0) {
            if (dry) return nullptr;
            run = in.next(&left);
            if (run == nullptr || left <= 0) {
                dry = true;
                left = 0;
                return nullptr;
            }
        }
        --left;
        ++pos;
        return run++;
    }
};

// Samples gathered into runs for the caller's output.
struct SampleRun {
    static constexpr int32_t kRun = 4096;
    Caf3SampleOutput& out;
    int16_t x[kRun];
    int32_t held = 0;
    bool failed = false;
    explicit SampleRun(Caf3SampleOutput& o) : out(o) {}
    void put(int16_t v) {
        x[held++] = v;
        if (held == kRun) flush();
    }
    // Room for n more samples (n <= kRun) written straight into x.
    int16_t* room(int32_t n) {
        if (held + n > kRun) flush();
        return x + held;
    }
    bool flush() {
        if (held > 0 && !failed && !out.take(x, held)) failed = true;
        held = 0;
        return !failed;
    }
};

}  // namespace

int64_t caf3_decode_stream(Caf3Input& in, int32_t ncubes, int64_t cap, Caf3SampleOutput& out) {
    CubeCursor cur{in, INT64_MAX};
    const Cube* head[5];
    for (const Cube*& c : head) {
        c = cur.next();
        // The header cubes do not fit the cells: nothing is decoded.
        if (c == nullptr) return 0;
    }
    const int32_t count = cube_to_int(head[2]);
    if (cap < 0) cap = 0;
    const int64_t n = count >= 1 ? (count < cap ? count : cap) : cap;
    SampleRun* run = new (std::nothrow) SampleRun(out);
    if (run == nullptr) return -1;
    int32_t p2 = static_cast<int16_t>(cube_to_int(head[3]));
    int32_t p1 = static_cast<int16_t>(cube_to_int(head[4]));
    if (n >= 1) run->put(static_cast<int16_t>(p2));
    if (n >= 2) run->put(static_cast<int16_t>(p1));
    int64_t i = n < 2 ? n : 2;
    cur.end = static_cast<int64_t>(ncubes) - 1;  // the trailer is never read
    int8_t stream[CAF3_MAX_WIDTH * CAF3_BLOCK + 24 + kFieldSlack] = {};
    while (i < n && !run->failed) {
        const Cube* h = cur.next();
        if (h == nullptr) break;
        if (h->kind != 0 || h->t[8] != 1) continue;  // not a block header: skip
        int w = trit_value(h->t, 4);
        w = w < 1 ? 1 : (w > CAF3_MAX_WIDTH ? CAF3_MAX_WIDTH : w);
        int c = trit_value(h->t + 4, 4);
        if (c < 1 || c > CAF3_BLOCK) c = CAF3_BLOCK;
        const int total = w * c;
        int got = 0;
        while (got < total) {
            const Cube* d = cur.next();
            if (d == nullptr) break;
            int k = 24;
            if (d->layer == 1 && d->kind != -1) {
                k = 13 + d->t[21] + 3 * d->t[22] + 9 * d->t[23];
                if (k < 1 || k > 24) k = 24;
            }
            if (k > total - got) k = total - got;
            // All 24 go in, as one fixed-size copy; those past k are
            // overwritten by the next cube, zeroed below or lie past the
            // stream's end.
            std::memcpy(stream + got, d->t, 24);
            got += k;
        }
        // A stream cut short by the end bound rebuilds from zero trits.
        if (got < total) std::memset(stream + got, 0, static_cast<size_t>(total - got));
        // The residuals first, side by side: each is its own sum, where
        // one at a time they would wait on each other's multiply chain.
        int32_t res[CAF3_BLOCK];
        trit_values(stream, w, c, res);
        const int m = static_cast<int>(n - i < c ? n - i : c);
        int16_t* out = run->room(m);
        // Unclamped, the prediction is two running sums (slope, then
        // sample), which do not wait on a compare per sample. When no sample
        // of the block leaves 16 bits (every file our encoder writes) no
        // clamp would have acted and the sums are the samples; otherwise the
        // block is redone one clamped sample at a time.
        int64_t slope = int64_t{p1} - p2, x = p1;
        bool fits = true;
        for (int j = 0; j < m; ++j) {
            slope += res[j];
            x += slope;
            out[j] = static_cast<int16_t>(x);
            fits &= x == static_cast<int16_t>(x);
        }
        if (fits && m > 0) {
            p2 = m >= 2 ? out[m - 2] : p1;
            p1 = out[m - 1];
        } else if (!fits) {
            for (int j = 0; j < m; ++j) {
                const int16_t v = clamp16(static_cast<int64_t>(res[j]) + 2 * p1 - p2);
                out[j] = v;
                p2 = p1;
                p1 = v;
            }
        }
        run->held += m;
        i += m;
    }
    const bool ok = run->flush();
    delete run;
    return ok ? i : -1;
}
