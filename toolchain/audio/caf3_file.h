// The CAF3 file: "CAF3", a little-endian 32-bit cube count n, then n records
// of 6 bytes, each packing the 27 bytes of one cube as base-3 digits
// (byte + 1), least significant first: five cube bytes per record byte for
// bytes 0-24, the type and kind bytes in record byte 5.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/cube.h"
#include "services/audio/caf3_codec.h"

class DurableWriter;

constexpr int CAF3_RECORD_BYTES = 6;
constexpr int64_t CAF3_HEADER_BYTES = 8;

void caf3_pack(const Cube& c, uint8_t rec[CAF3_RECORD_BYTES]);
// The same digit by digit, as the format describes it; the reference.
void caf3_pack_by_digit(const Cube& c, uint8_t rec[CAF3_RECORD_BYTES]);
void caf3_unpack(const uint8_t rec[CAF3_RECORD_BYTES], Cube* c);
// The same for n consecutive records into cells[0..n).
void caf3_unpack_run(const uint8_t* recs, int32_t n, Cube* cells);

// The 8 header bytes of a file of n records.
void caf3_header(uint32_t n, uint8_t head[CAF3_HEADER_BYTES]);

// Writes a whole CAF3 file of cells[0..n). 0 when every byte was written and
// the file closed, -1 otherwise.
int caf3_write_file(const char* path, const Cube* cells, int32_t n);

// Encodes audio slot `slot` straight into a CAF3 file at path, packing each
// run of cubes as the encoder hands it over, so no cells are needed for the
// sequence. The number of cubes written; 0 when the encoder or the record
// buffer had no memory (no file is made), -1 when the file could not be
// written whole.
int64_t caf3_encode_file(int32_t slot, const char* path);

// Reads up to `count` records from f (standing at the first record) into
// cells[0..). Stops at the first record that cannot be read whole; returns the
// number of cubes filled.
int64_t caf3_read_records(FILE* f, Cube* cells, int64_t count);

// Packs the encoder's runs into records and writes them to `out` in large
// writes. The caller writes the header first and flushes at the end.
class Caf3RecordWriter final : public Caf3Output {
public:
    explicit Caf3RecordWriter(DurableWriter& out) : out_(out) {}
    bool take(const Cube* cubes, int32_t n) override;
    // Writes what is still held. False when any write failed.
    bool flush();

private:
    static constexpr int32_t kRecords = 8192;
    DurableWriter& out_;
    uint8_t buf_[kRecords * CAF3_RECORD_BYTES];
    int32_t held_ = 0;
    bool failed_ = false;
};

// The cells a file's records become, for the streaming decoder: `records`
// records read from f (standing at the first record) in runs, a record that
// cannot be read whole and all after it as zero cells, then `spare` zero
// cells; nothing after those.
class Caf3FileCells final : public Caf3Input {
public:
    Caf3FileCells(FILE* f, int64_t records, int64_t spare) : f_(f), records_(records), total_(records + spare) {}
    const Cube* next(int32_t* n) override;
    // Reads the first run ahead, so its cells can be looked at before the
    // decoder takes it as its first run. The number of cells in it.
    int32_t peek();
    const Cube& cell(int32_t k) const { return run_[k]; }

private:
    static constexpr int32_t kRun = 4096;
    int32_t fill();
    FILE* f_;
    int64_t records_;
    int64_t total_;
    int64_t pos_ = 0;
    int32_t peeked_ = 0;
    uint8_t raw_[kRun * CAF3_RECORD_BYTES];
    Cube run_[kRun];
};
