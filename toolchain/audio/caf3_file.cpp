// Packing cubes into CAF3 records and the file around them.
#include "toolchain/audio/caf3_file.h"

#include <array>
#include <cstring>
#include <vector>

#include <sys/mman.h>

#include "platform/fs/durable_file.h"
#include "services/audio/audio_slots.h"
#include "services/audio/caf3_codec.h"

namespace {

// Base-3 digits (cube byte + 1) of bytes [first, first + n), least
// significant first. A byte outside -1..1 enters by the same sum, which is
// then kept to its low 8 bits.
uint8_t pack_digits(const int8_t* bytes, int n) {
    int32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v * 3 + (bytes[i] + 1);
    return static_cast<uint8_t>(v & 0xFF);
}

// The five digits (cube bytes) of every record byte value: reading a file
// is a table look-up per byte instead of five divisions. Rows of 8 bytes
// (the last 3 zero) are stored as single words.
struct Digits {
    int8_t d[8];
};
constexpr std::array<Digits, 256> make_unpack_table() {
    std::array<Digits, 256> t{};
    for (int v = 0; v < 256; ++v) {
        int x = v;
        for (int i = 0; i < 5; ++i) {
            t[static_cast<size_t>(v)].d[i] = static_cast<int8_t>(x % 3 - 1);
            x /= 3;
        }
    }
    return t;
}
constexpr std::array<Digits, 256> kUnpack = make_unpack_table();

}  // namespace

void caf3_pack(const Cube& c, uint8_t rec[CAF3_RECORD_BYTES]) {
    // A record byte is sum((b_i + 1) 3^i) mod 256, linear in the bytes: taken
    // as unsigned 8-bit values they give the same sum mod 256, with the +1s
    // folded into one constant (121 = 1 + 3 + 9 + 27 + 81). No chain of
    // multiply-adds, so the five sums run side by side.
    uint8_t b[27];
    std::memcpy(b, &c, sizeof b);
    for (int r = 0; r < 5; ++r) {
        const uint8_t* d = b + 5 * r;
        rec[r] = static_cast<uint8_t>(d[0] + 3u * d[1] + 9u * d[2] + 27u * d[3] + 81u * d[4] + 121u);
    }
    rec[5] = static_cast<uint8_t>(b[25] + 3u * b[26] + 4u);
}

void caf3_pack_by_digit(const Cube& c, uint8_t rec[CAF3_RECORD_BYTES]) {
    int8_t b[27];
    std::memcpy(b, &c, sizeof b);
    for (int r = 0; r < 5; ++r) rec[r] = pack_digits(b + 5 * r, 5);
    rec[5] = pack_digits(b + 25, 2);
}

void caf3_unpack(const uint8_t rec[CAF3_RECORD_BYTES], Cube* c) {
    // Each row goes in whole; its three spare bytes are overwritten by the
    // next row, the last row's fall outside the cube.
    int8_t b[5 * 5 + 8];
    for (int r = 0; r < 6; ++r) std::memcpy(b + 5 * r, kUnpack[rec[r]].d, 8);
    std::memcpy(c, b, 27);
}

void caf3_unpack_run(const uint8_t* recs, int32_t n, Cube* cells) {
    // Rows go straight into the cells, in order, 8 bytes at a time: each
    // row's three spare bytes are overwritten by the next row, the last
    // row's (past the cube) by the next cube's first row. Built in a scratch
    // buffer and copied, the cube would be read back across several pending
    // stores, which the processor cannot forward (most of the unpacking
    // time). The last cube of the run has no next one: it goes the careful way.
    auto* out = reinterpret_cast<unsigned char*>(cells);
    for (int32_t k = 0; k + 1 < n; ++k, recs += CAF3_RECORD_BYTES, out += sizeof(Cube))
        for (int r = 0; r < 6; ++r) std::memcpy(out + 5 * r, kUnpack[recs[r]].d, 8);
    if (n > 0) caf3_unpack(recs, reinterpret_cast<Cube*>(out));
}

void caf3_header(uint32_t n, uint8_t head[CAF3_HEADER_BYTES]) {
    const uint8_t h[8] = {'C',
                          'A',
                          'F',
                          '3',
                          static_cast<uint8_t>(n),
                          static_cast<uint8_t>(n >> 8),
                          static_cast<uint8_t>(n >> 16),
                          static_cast<uint8_t>(n >> 24)};
    std::memcpy(head, h, sizeof h);
}

int caf3_write_file(const char* path, const Cube* cells, int32_t n) {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return -1;
    const uint32_t un = static_cast<uint32_t>(n < 0 ? 0 : n);
    uint8_t head[8];
    caf3_header(un, head);
    bool ok = std::fwrite(head, 1, sizeof head, f) == sizeof head;
    constexpr int64_t kBatch = 4096;
    std::vector<uint8_t> buf(kBatch * CAF3_RECORD_BYTES);
    for (int64_t i = 0; ok && i < un; i += kBatch) {
        const int64_t m = un - i < kBatch ? un - i : kBatch;
        for (int64_t j = 0; j < m; ++j) caf3_pack(cells[i + j], buf.data() + j * CAF3_RECORD_BYTES);
        const size_t bytes = static_cast<size_t>(m * CAF3_RECORD_BYTES);
        ok = std::fwrite(buf.data(), 1, bytes, f) == bytes;
    }
    ok = (std::fclose(f) == 0) && ok;
    return ok ? 0 : -1;
}

namespace {

// Packs the encoder's runs into records behind the 8 header bytes.
class RecordOutput final : public Caf3Output {
public:
    explicit RecordOutput(uint8_t* records) : next_(records) {}
    bool take(const Cube* cubes, int32_t n) override {
        for (int32_t i = 0; i < n; ++i, next_ += CAF3_RECORD_BYTES) caf3_pack(cubes[i], next_);
        return true;
    }

private:
    uint8_t* next_;
};

}  // namespace

int64_t caf3_encode_file(int32_t slot, const char* path) {
    const int64_t samples = slot >= 0 && slot < AUD_SLOTS && aud_len[slot] > 0 ? aud_len[slot] : 0;
    // Room for the longest encoding, mapped lazily: only the pages the
    // records reach are ever touched.
    const size_t bytes = static_cast<size_t>(CAF3_HEADER_BYTES + CAF3_RECORD_BYTES * caf3_max_cubes(samples));
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) return 0;
    madvise(map, bytes, MADV_HUGEPAGE);  // a hint; refused, nothing changes
    auto* file = static_cast<uint8_t*>(map);
    RecordOutput out(file + CAF3_HEADER_BYTES);
    const int32_t n = aud_encode_caf_to(slot, out);
    int64_t result = n;
    if (n > 0) {
        caf3_header(static_cast<uint32_t>(n), file);
        const size_t size = static_cast<size_t>(CAF3_HEADER_BYTES + CAF3_RECORD_BYTES * static_cast<int64_t>(n));
        FILE* f = std::fopen(path, "wb");
        bool ok = f != nullptr && std::fwrite(file, 1, size, f) == size;
        if (f != nullptr) ok = (std::fclose(f) == 0) && ok;
        if (!ok) result = -1;
    }
    munmap(map, bytes);
    return result;
}

int64_t caf3_read_records(FILE* f, Cube* cells, int64_t count) {
    constexpr int64_t kBatch = 4096;
    std::vector<uint8_t> buf(kBatch * CAF3_RECORD_BYTES);
    int64_t done = 0;
    while (done < count) {
        const int64_t want = count - done < kBatch ? count - done : kBatch;
        const size_t got = std::fread(buf.data(), CAF3_RECORD_BYTES, static_cast<size_t>(want), f);
        for (size_t j = 0; j < got; ++j)
            caf3_unpack(buf.data() + j * CAF3_RECORD_BYTES, &cells[done + static_cast<int64_t>(j)]);
        done += static_cast<int64_t>(got);
        if (static_cast<int64_t>(got) < want) break;
    }
    return done;
}

bool Caf3RecordWriter::take(const Cube* cubes, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        caf3_pack(cubes[i], buf_ + static_cast<size_t>(held_) * CAF3_RECORD_BYTES);
        if (++held_ == kRecords && !flush()) return false;
    }
    return !failed_;
}

bool Caf3RecordWriter::flush() {
    if (held_ > 0 && !failed_) failed_ = !out_.write(buf_, static_cast<size_t>(held_) * CAF3_RECORD_BYTES);
    held_ = 0;
    return !failed_;
}

int32_t Caf3FileCells::fill() {
    const int64_t m64 = total_ - pos_ < kRun ? total_ - pos_ : kRun;
    const int32_t m = static_cast<int32_t>(m64);
    int32_t k = 0;
    if (pos_ < records_) {
        const int64_t want = records_ - pos_ < m64 ? records_ - pos_ : m64;
        const size_t got = std::fread(raw_, CAF3_RECORD_BYTES, static_cast<size_t>(want), f_);
        k = static_cast<int32_t>(got);
        caf3_unpack_run(raw_, k, run_);
        // A record that cannot be read whole ends the reading: zero cells from here.
        if (static_cast<int64_t>(got) < want) records_ = pos_ + static_cast<int64_t>(got);
    }
    if (k < m) std::memset(static_cast<void*>(run_ + k), 0, static_cast<size_t>(m - k) * sizeof(Cube));
    pos_ += m;
    return m;
}

int32_t Caf3FileCells::peek() {
    if (peeked_ == 0 && pos_ < total_) peeked_ = fill();
    return peeked_;
}

const Cube* Caf3FileCells::next(int32_t* n) {
    if (peeked_ > 0) {
        *n = peeked_;
        peeked_ = 0;
        return run_;
    }
    if (pos_ >= total_) {
        *n = 0;
        return nullptr;
    }
    *n = fill();
    return run_;
}
