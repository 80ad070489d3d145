// Packing, enciphering, serialisation and snapshot opcodes as programs:
// run-length packing and unpacking at the edges of the run length and of
// memory, packing in place, a cipher that undoes itself, cube text, and
// heap snapshots that keep the heap pointer sound.
#include <cstring>
#include <string>

#include "core/cube.h"
#include "tests/vm/buffers/buffer_rows.h"

namespace {

// Lies 1000 cells past kBase, so the longest source used here, 300 cells, cannot reach it.
// RoundTrip unpacks at kOut + 100, clear of the 8 packed cells it writes at kOut.
constexpr int32_t kOut = kBase + 1000;  // destination cells of the rows
// The snapshot rows name record addresses relative to this one, counting down, so they hold only
// for a machine on which nothing has been allocated yet.
constexpr int32_t kHeap = HEAP_TOP;     // the first heap record of a fresh machine

// n must not be negative: the cast to size_t would turn -1 into an enormous vector length.
std::vector<CellPreset> equal_cells(int32_t base, int32_t n, int32_t v) {
    return cells_at(base, std::vector<int32_t>(static_cast<size_t>(n), v));
}

// One fixture serves all the row tables below. The instantiation prefix keeps the test names
// apart, which matters because a row name such as SourceStopsAtEndOfMemory occurs in both Compress
// and Snapshot.
class VmPackOps : public testing::TestWithParam<BufRow> {};
TEST_P(VmPackOps, Row) { expect_buf_row(GetParam()); }

// COMPRESS takes source, count and destination and leaves the number of cells written, two for
// each pair of run length and value. A run is cut at 127, so 300 equal cells become 127 + 127 +
// 46, three pairs and a result of 6. The 0 that ends several expected lists checks that nothing
// was written after the last pair. With three cells left before the end of memory, the second pair
// is dropped whole, so the last cell stays 0 and the result is 2.
INSTANTIATE_TEST_SUITE_P(
    Compress, VmPackOps,
    testing::ValuesIn(std::vector<BufRow>{
        {"ThreeHundredEqualCells",
         {kBase, 300, kOut, "COMPRESS"},
         {"6"},
         equal_cells(kBase, 300, 7),
         expect_at(kOut, {127, 7, 127, 7, 46, 7, 0})},
        {"RunOf128SplitsAt127",
         {kBase, 128, kOut, "COMPRESS"},
         {"4"},
         equal_cells(kBase, 128, -3),
         expect_at(kOut, {127, -3, 1, -3})},
        {"SingleCell", {kBase, 1, kOut, "COMPRESS"}, {"2"}, cells_at(kBase, {42}), expect_at(kOut, {1, 42})},
        {"MixedRuns",
         {kBase, 6, kOut, "COMPRESS"},
         {"6"},
         cells_at(kBase, {1, 1, 2, 3, 3, 3}),
         expect_at(kOut, {2, 1, 1, 2, 3, 3})},
        {"CountStopsTheLastRun",
         {kBase, 2, kOut, "COMPRESS"},
         {"2"},
         cells_at(kBase, {9, 9, 9}),
         expect_at(kOut, {2, 9, 0})},
        {"ZeroAndNegativeCount",
         {kBase, 0, kOut, "COMPRESS", kBase, -5, kOut, "COMPRESS"},
         {"0", "0"},
         cells_at(kBase, {1}),
         expect_at(kOut, {0})},
        // Packing in place: every value is read before the first pair lands.
        {"InPlace",
         {kBase, 3, kBase, "COMPRESS"},
         {"6"},
         cells_at(kBase, {1, 2, 3}),
         expect_at(kBase, {1, 1, 1, 2, 1, 3})},
        {"OverlappingAhead",
         {kBase, 3, kBase + 1, "COMPRESS"},
         {"6"},
         cells_at(kBase, {1, 2, 3}),
         expect_at(kBase, {1, 1, 1, 1, 2, 1, 3})},
        // Two runs, room for one pair before the end of memory.
        {"PairsStopAtEndOfMemory",
         {kBase, 2, MEM_CELLS - 3, "COMPRESS"},
         {"2"},
         cells_at(kBase, {4, 5}),
         expect_at(MEM_CELLS - 3, {1, 4, 0})},
        {"SourceStopsAtEndOfMemory",
         {MEM_CELLS - 2, 100, kOut, "COMPRESS"},
         {"2"},
         {{MEM_CELLS - 2, 6}, {MEM_CELLS - 1, 6}},
         expect_at(kOut, {2, 6, 0})},
        {"NegativeDestinationWritesNothing",
         {kBase, 2, -1, "COMPRESS"},
         {"0"},
         cells_at(kBase, {4, 5}),
         expect_at(0, {0})},
    }),
    buf_row_name);

// The count given to DECOMPRESS is in packed cells, not pairs, and the result is the number of
// cells unpacked: runs of 3, 0 and 2 give 5. A zero or negative run is skipped and the pairs after
// it still count. In RoundTrip, COMPRESS leaves 8 for the runs 2, 3, 1 and 1; SWAP then puts that
// 8 above kOut, so it serves as the count of the second step.
INSTANTIATE_TEST_SUITE_P(Decompress, VmPackOps,
                         testing::ValuesIn(std::vector<BufRow>{
                             {"PairsWithZeroRun",
                              {kBase, 6, kOut, "DECOMPRESS"},
                              {"5"},
                              cells_at(kBase, {3, 5, 0, 9, 2, -1}),
                              expect_at(kOut, {5, 5, 5, -1, -1, 0})},
                             {"OddCountIgnoresLastCell",
                              {kBase, 3, kOut, "DECOMPRESS"},
                              {"2"},
                              cells_at(kBase, {2, 8, 4}),
                              expect_at(kOut, {8, 8, 0})},
                             {"NegativeRunWritesNothing",
                              {kBase, 4, kOut, "DECOMPRESS"},
                              {"1"},
                              cells_at(kBase, {-4, 7, 1, 6}),
                              expect_at(kOut, {6, 0})},
                             {"CountOneOrLess",
                              {kBase, 1, kOut, "DECOMPRESS", kBase, -8, kOut, "DECOMPRESS"},
                              {"0", "0"},
                              cells_at(kBase, {3, 3}),
                              expect_at(kOut, {0})},
                             // A huge run stops at the last cell instead of running off memory.
                             {"HugeRunStopsAtEndOfMemory",
                              {kBase, 4, MEM_CELLS - 3, "DECOMPRESS"},
                              {"3"},
                              cells_at(kBase, {2147483647, 4, 5, 9}),
                              expect_at(MEM_CELLS - 3, {4, 4, 4})},
                             {"RoundTrip",
                              {kBase, 7, kOut, "COMPRESS", kOut, "SWAP", kOut + 100, "DECOMPRESS"},
                              {"7"},
                              cells_at(kBase, {5, 5, -2, -2, -2, 0, 5}),
                              expect_at(kOut + 100, {5, 5, -2, -2, -2, 0, 5})},
                         }),
                         buf_row_name);

// A key of 24 trits +1: key + 1 has every trit -1 (the product negates a
// cell), key + 2 has trit 0 at 0 and -1 above it.
Cube all_plus_key() {
    // The braces zero the cube before the fields are set. memset writes bytes, so the value 1
    // gives a trit of +1 only while a trit is one byte wide; a wider element would hold a
    // different number.
    Cube k{};
    std::memset(k.t, 1, sizeof k.t);
    k.type = 1;
    k.kind = 1;
    return k;
}

// ENCRYPT takes address, count and key, works on the cells in place and leaves the count as given,
// even when it is negative or memory ends after one cell. The sample values matter: 12 is 9 + 3,
// so its trit 0 is already 0 and the 0 trit of key + 2 destroys nothing. A 5 in that second place,
// 9 - 3 - 1, would lose its -1 and come back as 6. From address -2 a count of 4 would reach cell
// 0, yet that cell keeps its 5: the call is refused, not clipped.
INSTANTIATE_TEST_SUITE_P(
    Encrypt, VmPackOps,
    testing::ValuesIn(std::vector<BufRow>{
        {"OncePermutesTrits",
         {kBase, 2, Raw(all_plus_key()), "ENCRYPT"},
         {"2"},
         cells_at(kBase, {5, 12}),
         expect_at(kBase, {-5, -12})},
        {"TwiceRestores",
         {kBase, 3, Raw(all_plus_key()), "ENCRYPT", kBase, 3, Raw(all_plus_key()), "ENCRYPT"},
         {"3", "3"},
         cells_at(kBase, {5, 12, -1234567}),
         expect_at(kBase, {5, 12, -1234567})},
        {"ZeroKeyStreamTritsAreLost", {kBase, 1, 0, "ENCRYPT"}, {"1"}, cells_at(kBase, {5}), expect_at(kBase, {-1})},
        {"ZeroCountChangesNothing",
         {kBase, 0, 7, "ENCRYPT", kBase, -3, 7, "ENCRYPT"},
         {"0", "-3"},
         cells_at(kBase, {5}),
         expect_at(kBase, {5})},
        {"StopsAtEndOfMemory",
         {MEM_CELLS - 1, 5, Raw(all_plus_key()), "ENCRYPT"},
         {"5"},
         {{MEM_CELLS - 1, 5}},
         expect_at(MEM_CELLS - 1, {-5})},
        {"NegativeAddressTouchesNothing",
         {-2, 4, Raw(all_plus_key()), "ENCRYPT"},
         {"4"},
         cells_at(0, {5}),
         expect_at(0, {5})},
    }),
    buf_row_name);

// The lowest integer is built as -2147483647 - 1 because 2147483648 does not fit a 32-bit int, so
// its negation is not an int literal. A text of 26 characters is one short of a full cube and
// comes back unchanged, as does a value that is not a string.
INSTANTIATE_TEST_SUITE_P(
    Serialize, VmPackOps,
    testing::ValuesIn(std::vector<BufRow>{
        {"Zero", {0, "SERIALIZE"}, {"'0'"}},
        {"Negative", {-42, "SERIALIZE"}, {"'-42'"}},
        {"Extremes", {2147483647, "SERIALIZE", -2147483647, 1, "SUB", "SERIALIZE"}, {"'2147483647'", "'-2147483648'"}},
        {"ShortTextComesBack", {Str(std::string(26, 'T')), "DESERIALIZE"}, {quoted(std::string(26, 'T'))}},
        {"NonStringComesBack", {42, "DESERIALIZE"}, {"42"}},
    }),
    buf_row_name);

// 27 characters set all 27 bytes of the cube, tags included; characters past
// the 27th are ignored.
TEST(VmPackDeserialize, TextSetsEveryByte) {
    // The expected bytes are split as byte 0, byte 1 and bytes 2 to 26, which is enough to tell a
    // shifted or reversed text from a correct one.
    struct Case {
        std::string text;
        int8_t first, second, rest;
    };
    // T gives 1, A gives -1 and the x filler gives 0. The third text has 31 characters; its last
    // four are T, so they would show as 1 among the expected -1 bytes if they were used.
    const std::vector<Case> cases = {
        {std::string(27, 'T'), 1, 1, 1},
        {"AT" + std::string(25, 'x'), -1, 1, 0},
        {"TA" + std::string(25, 'A') + "TTTT", 1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ProgramResult r = run_program(ProgramSpec({Str(c.text), "DESERIALIZE"}));
        // Has to be an ASSERT, since the copy below reads stack[0].
        ASSERT_EQ(r.stack.size(), 1u);
        // The raw bytes are compared instead of the decoded value, so the tag bytes after the
        // trits are checked too.
        int8_t got[27];
        std::memcpy(got, &r.stack[0], sizeof got);
        EXPECT_EQ(got[0], c.first);
        EXPECT_EQ(got[1], c.second);
        for (int i = 2; i < 27; ++i) EXPECT_EQ(got[i], c.rest) << "byte " << i;
    }
}

// SNAPSHOT leaves the address of the first copied cell, and cell i of the record lies at that
// address minus i. Three cells from kHeap fill kHeap down to kHeap - 2, so the next record starts
// at kHeap - 3. The refused rows leave 0 and a message, then take a second snapshot: its address,
// still kHeap, proves that the refusal did not move the heap pointer.
INSTANTIATE_TEST_SUITE_P(Snapshot, VmPackOps,
                         testing::ValuesIn(std::vector<BufRow>{
                             {"CopiesDownwardFromTheHeapPointer",
                              {100, 3, 0, "SNAPSHOT", 100, 1, 0, "SNAPSHOT"},
                              {std::to_string(kHeap), std::to_string(kHeap - 3)},
                              cells_at(100, {11, 22, 33}),
                              {{kHeap, 11}, {kHeap - 1, 22}, {kHeap - 2, 33}, {kHeap - 3, 11}}},
                             {"ZeroCountReservesNothing",
                              {100, 0, 0, "SNAPSHOT", 100, 0, 0, "SNAPSHOT"},
                              {std::to_string(kHeap), std::to_string(kHeap)}},
                             // A negative count would raise the heap pointer above memory.
                             {"NegativeCountRefused",
                              {100, -50, 0, "SNAPSHOT", 100, 1, 0, "SNAPSHOT"},
                              {"0", std::to_string(kHeap)},
                              cells_at(100, {8}),
                              {{kHeap, 8}},
                              "힙 부족"},
                             {"CountPastTheFreeCellsRefused",
                              {100, 2147483647, 0, "SNAPSHOT", 100, 1, 0, "SNAPSHOT"},
                              {"0", std::to_string(kHeap)},
                              {},
                              {},
                              "힙 부족"},
                             {"SourceStopsAtEndOfMemory",
                              {MEM_CELLS - 1, 3, 0, "SNAPSHOT"},
                              {std::to_string(kHeap)},
                              {{MEM_CELLS - 1, 77}},
                              {{kHeap, 77}}},
                         }),
                         buf_row_name);

}  // namespace
