// CAF3: an audio slot as a run of cubes in the VM cell memory. Second-order
// prediction residuals are stored in balanced ternary, 24 residuals a block,
// with one width per block:
//   magic (value 600), rate, count n, x[0], x[1],
//   { block header (w, c, t8 = +1, kind 0), data cubes of the w*c trit stream }...,
//   trailer = number of cubes including itself.
#pragma once
#include <cstdint>

#include "core/cube.h"

constexpr int32_t CAF3_MAGIC_VALUE = 600;
constexpr int CAF3_BLOCK = 24;         // residuals per block
constexpr int CAF3_MAX_WIDTH = 16;     // decoder's cap on trits per residual
constexpr int64_t CAF3_NO_LIMIT = -1;  // "up to MEM_MAX"

// Most cubes aud_encode_caf can write for n samples (every block at the
// widest residual, 12 trits): room enough for any encoding of n samples.
int64_t caf3_max_cubes(int64_t n);

// Writes the CAF3 sequence of `slot` at cells `cell` onwards, never at or past
// min(cell_limit, MEM_MAX) (CAF3_NO_LIMIT: MEM_MAX). A caller that encodes
// at mem_count passes the heap's lowest used cell (heap_ptr + 1) so the
// cubes cannot run into map blocks or heap records. Returns the number of
// cubes written: the full length, or fewer (no trailer) when the limit cut it;
// 0 for a slot outside 0..7, a slot without a buffer or a negative cell.
int32_t aud_encode_caf(int32_t slot, int32_t cell, int64_t cell_limit = CAF3_NO_LIMIT);

// Where aud_encode_caf_to puts a sequence: runs of cubes, in order.
class Caf3Output {
public:
    // Takes cubes[0..n) (n >= 1), the next part of the sequence. False stops
    // the encoding: nothing more arrives.
    virtual bool take(const Cube* cubes, int32_t n) = 0;

protected:
    ~Caf3Output() = default;
};

// The same sequence as aud_encode_caf, handed to `out` in runs of a few
// thousand cubes instead of being written to the cell memory, so a whole
// file can be encoded without cells for all of it. Returns the number of
// cubes of the sequence when out took all of them, 0 when it refused one,
// the slot is outside 0..7 or has no buffer, or the scratch could not be had.
int32_t aud_encode_caf_to(int32_t slot, Caf3Output& out);

// Decodes the sequence at `cell`, of which `ncubes` (trailer included) are
// valid, into `slot`, whose length on entry is its capacity. Sets the slot's
// length to the samples decoded and touches nothing else of it. Tolerates
// foreign data: a range that leaves the cell memory is clamped (a start that
// leaves no room for the header decodes nothing), widths, block sizes and
// partial-cube lengths are capped, samples are clamped to 16 bits.
void aud_decode_caf(int32_t cell, int32_t ncubes, int32_t slot);

// The same sequence as aud_encode_caf_to, fed a piece at a time, so neither
// the samples nor the cubes of a whole file are ever held at once. The
// caller announces the sample count n, feeds exactly n samples in order, in
// runs of any length, and calls finish().
class Caf3Encoder {
public:
    Caf3Encoder(int32_t rate, int32_t n, Caf3Output& out);
    ~Caf3Encoder();
    Caf3Encoder(const Caf3Encoder&) = delete;
    Caf3Encoder& operator=(const Caf3Encoder&) = delete;

    // False when the run buffer could not be had; feed and finish then do nothing.
    bool ok() const { return state_ != nullptr; }
    // The next m samples. False once out has refused a run.
    bool feed(const int16_t* x, int64_t m);
    // Ends the sequence (last block, trailer) and hands over what is left.
    // The number of cubes of the sequence, 0 when out refused one or !ok().
    int32_t finish();

private:
    struct State;
    State* state_;
};

// Where the streaming decoder takes its cubes from: the cells from the start
// of the sequence on, in runs of any length.
class Caf3Input {
public:
    // The next run of cubes (n >= 1 of them, valid until the next call), or
    // null when there are no more cells.
    virtual const Cube* next(int32_t* n) = 0;

protected:
    ~Caf3Input() = default;
};

// Where it puts the samples: runs in order.
class Caf3SampleOutput {
public:
    // False stops the decoding.
    virtual bool take(const int16_t* x, int32_t n) = 0;

protected:
    ~Caf3SampleOutput() = default;
};

// What aud_decode_caf(0, ncubes, slot) would leave in a slot of capacity
// `cap` when the cell memory holds exactly the cells `in` yields (its end
// standing for MEM_MAX), handed to `out` sample by sample in order instead.
// Returns the number of samples decoded (the slot's length), or -1 when out
// refused a run.
int64_t caf3_decode_stream(Caf3Input& in, int32_t ncubes, int64_t cap, Caf3SampleOutput& out);
