// The CAF3 file: "CAF3", a little-endian 32-bit cube count n, then n records
// of 6 bytes, each packing the 27 bytes of one cube as base-3 digits
// (byte + 1), least significant first: five cube bytes per record byte for
// bytes 0-24, the type and kind bytes in record byte 5.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/cube.h"

constexpr int CAF3_RECORD_BYTES = 6;
constexpr int64_t CAF3_HEADER_BYTES = 8;

void caf3_pack(const Cube& c, uint8_t rec[CAF3_RECORD_BYTES]);
// The same digit by digit, as the format describes it; the reference.
void caf3_pack_by_digit(const Cube& c, uint8_t rec[CAF3_RECORD_BYTES]);
void caf3_unpack(const uint8_t rec[CAF3_RECORD_BYTES], Cube* c);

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
