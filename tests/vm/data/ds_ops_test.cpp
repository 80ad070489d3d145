// Arrays, hash maps, raw heap reservations and native dictionaries as
// programs, with the capacity, bounds, cycle and collection paths.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/vm/data/data_rows.h"

namespace {

constexpr int32_t kArray = 10000;  // the first array of a fresh machine
const char* const kHeapOut = "[MAP] 힙 부족!";

// The top cell of a preset map block at kBase (its link cell is kBase).
constexpr int32_t kPresetMap = kBase + MAP_BLOCK_CELLS - 1;

Cube high_trit_cube() {
    Cube c = int_cube(0);
    c.t[23] = 1;  // far above every 32-bit value, though it reads as a negative integer
    return c;
}

// ARRAY, then values appended one by one.
std::vector<ProgItem> array_of(const std::vector<ProgItem>& values) {
    // APPEND leaves the array on the stack, so the next value can follow directly and the finished
    // program ends with the array on top.
    std::vector<ProgItem> items{"ARRAY"};
    for (const ProgItem& v : values) {
        items.push_back(v);
        items.push_back("APPEND");
    }
    return items;
}

std::vector<ProgItem> plus(std::vector<ProgItem> a, const std::vector<ProgItem>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Reads elements 0..n-1 of the array left on the stack.
std::vector<ProgItem> read_elements(int n) {
    // INDEX uses up its array operand, so each read works on a copy and SWAP brings the array back
    // to the top. After the final POP the values remain with element 0 at the bottom, the order in
    // which the rows list them.
    std::vector<ProgItem> items;
    for (int i = 0; i < n; ++i) {
        items.push_back("DUP");
        items.push_back(i);
        items.push_back("INDEX");
        items.push_back("SWAP");
    }
    items.push_back("POP");
    return items;
}

// A preset map block whose link cell points back at itself; `full` fills
// every key cell so that no probe ever meets an empty slot.
std::vector<CellPreset> self_linked_block(bool full) {
    // Keys sit at every second cell downward from the block's top, 729 of them. The filled keys
    // 1000 to 1728 are raw cells, while the opcodes look for a packed key: 99999 packs to
    // -519052529, so it matches none of them.
    std::vector<CellPreset> cells{CellPreset(kBase, kPresetMap)};
    if (full)
        for (int32_t j = 0; j < 729; ++j) cells.emplace_back(kPresetMap - 2 * j, 1000 + j);
    return cells;
}

class VmDataDs : public DataOps {};
TEST_P(VmDataDs, Row) { expect_data_row(GetParam()); }

// The sort compares trits: the cube with only trit 23 set is 3^23, which wraps to a negative
// integer yet must come after 5. INDEX at the length reports an error and still pushes 0, but an
// unusable base gives 0 silently. Base 143999000 has 1000 cells before the end of memory, too few
// for 4096 elements, so it is refused even for index 0. LEN of a string counts bytes, 3 for one
// Hangul syllable. ARRAY_SET at index 5 makes the length 6, and index 4096 is refused. ZIP drops a
// pair that would pass the end.
INSTANTIATE_TEST_SUITE_P(
    Arrays, VmDataDs,
    testing::ValuesIn(std::vector<DataRow>{
        {"SortAscending", plus(plus(array_of({3, -1, 2}), {"SORT"}), read_elements(3)), {"-1", "2", "3"}},
        {"SortByTritsNotWrappedIntegers",
         plus(plus(array_of({Raw(high_trit_cube()), 5}), {"SORT"}), read_elements(1)),
         {"5"}},
        {"SortEmptyArrayLeavesIt", {"ARRAY", "SORT", "LEN"}, {"0"}},
        {"Reverse", plus(plus(array_of({1, 2, 3}), {"REVERSE"}), read_elements(3)), {"3", "2", "1"}},
        {"IndexAtLengthReportsAndPushesZero",
         plus(array_of({1, 2, 3}), {3, "INDEX"}),
         {"0"},
         {},
         {},
         "══ 런타임 에러 (runtime error) ══\n  배열 범위 초과 (array out of bounds): 인덱스/index 3 (길이/length 3)\n"},
        {"IndexOfUnusableBaseIsSilent", {-1, 0, "INDEX"}, {"0"}, {}, {}, "", "", "런타임 에러"},
        {"LenOfString", {Str("한"), "LEN"}, {"3"}},
        {"LenOfNegative", {-4, "LEN"}, {"0"}},
        {"ArraySetExtendsLength", {"ARRAY", 5, 9, "ARRAY_SET", "LEN"}, {"6"}},
        {"ArraySetPastEndStoresNothing", {"ARRAY", 4096, 9, "ARRAY_SET", "LEN"}, {"0"}},
        {"ArraySetOnUnusableBase", {143999000, 0, 9, "ARRAY_SET"}, {"143999000"}},
        {"AppendOnUnusableBase", {-7, 1, "APPEND"}, {"-7"}},
        {"FillUsableArray", {"ARRAY", 3, 7, "ARR_FILL", "POP", kArray, "LEN"}, {"3"}, {}, expect_at(kArray, {7, 7, 7})},
        {"FillNeverWritesPastMemory", {143999000, 3, 7, "ARR_FILL"}, {"0"}, {}, {{143999000, 0}}},
        {"ZipInterleaves",
         {kBase, kBase + 10, 2, kBase + 100, "ZIP"},
         {},
         concat(cells_at(kBase, {1, 2}), cells_at(kBase + 10, {3, 4})),
         expect_at(kBase + 100, {1, 3, 2, 4})},
        {"ZipSkipsPairsPastMemory",
         {kBase, kBase + 10, 2, 143999998, "ZIP"},
         {},
         concat(cells_at(kBase, {1, 2}), cells_at(kBase + 10, {3, 4})),
         {{143999998, 1}, {143999999, 3}}},
    }),
    data_row_name);

// 4095 appends fill an array; the next one is refused with the cap line.
std::vector<ProgItem> filled_array() {
    std::vector<ProgItem> items{"ARRAY"};
    for (int i = 0; i < 4095; ++i) {
        items.push_back(i);
        items.push_back("APPEND");
    }
    return items;
}

// The two ways of growing stop at different points. APPEND refuses once the length is 4095, but
// ARRAY_SET accepts index 4095 and brings the length to 4096. DUP and SWAP keep the array
// available for the second read.
INSTANTIATE_TEST_SUITE_P(ArrayCap, VmDataDs,
                         testing::ValuesIn(std::vector<DataRow>{
                             {"AppendRefusedAtCap",
                              plus(filled_array(), {77, "APPEND", "LEN"}),
                              {"4095"},
                              {},
                              {},
                              "[ARRAY] 배열 캡 도달(4095) — 추가 무시 (base=10000)\n"},
                             {"ArraySetFillsTheLastElement",
                              plus(filled_array(), {4095, 9, "ARRAY_SET", "DUP", "LEN", "SWAP", 4095, "INDEX"}),
                              {"4096", "9"}},
                         }),
                         data_row_name);

// 730 keys: the first block holds 729, so one spills into a second block.
std::vector<ProgItem> map_of_730() {
    // HASH_SET leaves the map on the stack, so 730 sets can be chained. Each value is ten times
    // its key, so a lookup that lands on the wrong slot shows up as a wrong number.
    std::vector<ProgItem> items{"HASH_NEW"};
    for (int k = 1; k <= 730; ++k) {
        items.push_back(k);
        items.push_back(10 * k);
        items.push_back("HASH_SET");
    }
    return items;
}

std::vector<ProgItem> get_all_730() {
    std::vector<ProgItem> items;
    for (int k = 1; k <= 730; ++k) {
        items.push_back("DUP");
        items.push_back(k);
        items.push_back("HASH_GET");
        items.push_back("SWAP");
    }
    items.push_back("POP");
    return items;
}

// Listed in key order because get_all_730 leaves the result for key 1 at the bottom of the stack.
std::vector<std::string> values_730() {
    std::vector<std::string> out;
    for (int k = 1; k <= 730; ++k) out.push_back(std::to_string(10 * k));
    return out;
}

// Keys are kept in packed form, so key 0 is listed as -519152528 and does not look like an empty
// slot. String keys match by text, not by handle, even when STR_CAT built the text. The first
// block's link cell, its lowest, holds the top address of the second. Chains that loop back must
// still end: a missing key gives -1, and a set on the full block replaces the self link with a new
// block at kHeap. HASH_KEYS goes round the loop until its array is full: five passes give 3645
// keys and the sixth stops at 4095.
INSTANTIATE_TEST_SUITE_P(
    Maps, VmDataDs,
    testing::ValuesIn(std::vector<DataRow>{
        {"KeyZeroIsFound", {"HASH_NEW", 0, 5, "HASH_SET", 0, "HASH_GET"}, {"5"}},
        {"KeyZeroIsListedAsItsStoredForm", {"HASH_NEW", 0, 5, "HASH_SET", "HASH_KEYS", 0, "INDEX"}, {"-519152528"}},
        {"OtherHandleOfSameTextFinds", {"HASH_NEW", Str("key"), 5, "HASH_SET", Str("key"), "HASH_GET"}, {"5"}},
        {"ComputedStringKeyFinds", {"HASH_NEW", Str("ab"), 5, "HASH_SET", 97, 98, "STR_CAT", "HASH_GET"}, {"5"}},
        {"SetReplacesValue",
         {"HASH_NEW", 4, 5, "HASH_SET", 4, 6, "HASH_SET", "DUP", 4, "HASH_GET", "SWAP", "HASH_KEYS", "LEN"},
         {"6", "1"}},
        {"MissingKey", {"HASH_NEW", 4, 5, "HASH_SET", 3, "HASH_GET"}, {"-1"}},
        {"HasPresentAndMissing",
         {"HASH_NEW", 4, 5, "HASH_SET", "DUP", 4, "HASH_HAS", "SWAP", 3, "HASH_HAS"},
         {"1", "-1"}},
        {"BadMapOperands", {0, 1, 2, "HASH_SET", 0, 1, "HASH_GET", 144000000, 1, "HASH_HAS"}, {"0", "-1", "-1"}},
        {"FullFirstBlockGrowsASecond",
         plus(map_of_730(), get_all_730()),
         values_730(),
         {},
         {{kHeap - MAP_BLOCK_CELLS + 1, kHeap - MAP_BLOCK_CELLS}}},
        {"KeysListsBothBlocks", plus(map_of_730(), {"HASH_KEYS", "LEN"}), {"730"}},
        {"SelfLinkedBlockMissingKeyReturns", {kPresetMap, 99999, "HASH_GET"}, {"-1"}, self_linked_block(false)},
        {"SelfLinkedFullBlockMissingKeyReturns", {kPresetMap, 99999, "HASH_HAS"}, {"-1"}, self_linked_block(true)},
        {"SelfLinkedFullBlockGrows",
         {kPresetMap, 99999, 5, "HASH_SET", 99999, "HASH_GET"},
         {"5"},
         self_linked_block(true),
         {{kBase, kHeap}}},
        {"KeysOfSelfLinkedBlockStop", {kPresetMap, "HASH_KEYS", "LEN"}, {"4095"}, self_linked_block(true)},
    }),
    data_row_name);

// Differences between successive addresses show the sizes: 64 cells for a stack and a queue, 128
// for a heap and a tree, 256 for a graph. LINK writes the cell just below the node's address, so
// node 0 would mean address -1 and is ignored. The preset 3 lies in the last of HASHMAP's 256
// cells, which shows that the clearing reaches the end of the block. A refused BLOOM pushes 0 and
// leaves the heap where it was.
INSTANTIATE_TEST_SUITE_P(
    Reservations, VmDataDs,
    testing::ValuesIn(std::vector<DataRow>{
        {"StacksFollowEachOther",
         {"STACK_NEW", "QUEUE_NEW", "HEAP_NEW", "TREE_NEW", "GRAPH_NEW", "STACK_NEW"},
         {std::to_string(kHeap), std::to_string(kHeap - 64), std::to_string(kHeap - 128), std::to_string(kHeap - 256),
          std::to_string(kHeap - 384), std::to_string(kHeap - 640)}},
        {"NodeWritesValueAndLinks",
         {9, "NODE", "STACK_NEW"},
         {std::to_string(kHeap), std::to_string(kHeap - 3)},
         {},
         {{kHeap, 9}, {kHeap - 1, 0}, {kHeap - 2, 0}}},
        {"LinkSetsTheNodesLinkCell", {kBase + 1, 42, "LINK"}, {}, {}, {{kBase, 42}}},
        {"LinkOutsideMemoryIsIgnored", {0, 42, "LINK"}, {}},
        {"HashmapClearsItsCells",
         {"HASHMAP", "STACK_NEW"},
         {std::to_string(kHeap), std::to_string(kHeap - 256)},
         {CellPreset(kHeap - 255, 3)},
         {{kHeap - 255, 0}}},
        {"BloomSize", {54, "BLOOM", "STACK_NEW"}, {std::to_string(kHeap), std::to_string(kHeap - 3)}},
        {"BloomNegativeRefused", {-100, "BLOOM", "STACK_NEW"}, {"0", std::to_string(kHeap)}, {}, {}, kHeapOut},
    }),
    data_row_name);

// NDICT_SET leaves the dictionary on the stack, while the reading opcodes consume it, hence the
// DUP before a read and the SWAP after it. A key that is not a string is ignored on set, so the
// size stays 0. An index with no dictionary behind it reads as -1 for a get and 0 for a size.
INSTANTIATE_TEST_SUITE_P(
    Dictionaries, VmDataDs,
    testing::ValuesIn(std::vector<DataRow>{
        {"SetThenGet", {"NDICT_NEW", Str("a"), -7, "NDICT_SET", Str("a"), "NDICT_GET"}, {"-7"}},
        {"HasAndSize",
         {"NDICT_NEW", Str("a"), 1, "NDICT_SET", Str("b"), 2, "NDICT_SET", "DUP", Str("b"), "NDICT_HAS", "SWAP", "DUP",
          Str("c"), "NDICT_HAS", "SWAP", "NDICT_SIZE"},
         {"1", "-1", "2"}},
        {"MissingKey", {"NDICT_NEW", Str("x"), "NDICT_GET"}, {"-1"}},
        {"BadIndex", {7, Str("x"), "NDICT_GET", -1, "NDICT_SIZE"}, {"-1", "0"}},
        {"NonStringKey", {"NDICT_NEW", 5, 1, "NDICT_SET", "DUP", 5, "NDICT_GET", "SWAP", "NDICT_SIZE"}, {"-1", "0"}},
    }),
    data_row_name);

// ---- pipe-separated files -------------------------------------------------------

class VmDataPsv : public testing::Test {
protected:
    // The process id keeps test processes that run side by side from overwriting each other's
    // file.
    void SetUp() override { path_ = "/tmp/vm_data_psv_" + std::to_string(getpid()) + ".psv"; }
    // The result of remove is ignored, since a test may never have written the file.
    void TearDown() override { std::remove(path_.c_str()); }
    // Binary mode keeps \r\n exactly as given. The temporary stream closes at the end of the
    // statement, so the text is in the file before a program opens it.
    void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    // Items that load the file with the given columns, after making (and
    // dropping) one string so that a collection renumbers what follows.
    std::vector<ProgItem> load(int key_col, int value_col) const {
        return {65, 66, "STR_CAT", "POP", Str(path_), key_col, value_col, "NDICT_LOAD_PSV"};
    }
    std::string path_;
};

// The # line and the blank line give no entries, so the size is 1. During STR_GC the value is
// reachable through the dictionary alone, and it must still read as 'v' afterwards.
TEST_F(VmDataPsv, ValuesSurviveACollection) {
    write("#c\n\nk|v\n");
    const ProgramResult r =
        run_program(plus(load(0, 1), {"STR_GC", "DUP", "NDICT_SIZE", "SWAP", Str("k"), "NDICT_GET", "DUP", "STR_LEN"}));
    EXPECT_EQ(r.shown, (std::vector<std::string>{"1", "'v'", "1"})) << r.err;
}

// The line has fields 0 and 1, so the pairs try a column below the range, one far above it and the
// first one past the end. Each load still pushes a usable dictionary, with size 0.
TEST_F(VmDataPsv, ColumnOutsideTheFieldsGivesAnEmptyDictionary) {
    write("k|v\n");
    for (const auto& [key_col, value_col] : {std::pair{-1, 1}, std::pair{0, 16}, std::pair{0, 2}}) {
        const ProgramResult r = run_program(plus(load(key_col, value_col), {"NDICT_SIZE"}));
        EXPECT_EQ(r.shown, (std::vector<std::string>{"0"})) << key_col << ' ' << value_col << r.err;
    }
}

// Five lines leave two entries. The second a replaces x with y, the line with an empty key is
// skipped, and c with an empty value is not stored, so NDICT_HAS answers -1. The third column of
// the first line is not used.
TEST_F(VmDataPsv, LaterKeyReplacesAndEqualValuesShareAString) {
    write("a|x|1\r\nb|x\na|y\n|z\nc|\n");
    const ProgramResult r =
        run_program(plus(load(0, 1), {"DUP", "NDICT_SIZE", "SWAP", "DUP", Str("a"), "NDICT_GET", "SWAP", "DUP",
                                      Str("b"), "NDICT_GET", "SWAP", Str("c"), "NDICT_HAS"}));
    EXPECT_EQ(r.shown, (std::vector<std::string>{"2", "'y'", "'x'", "-1"})) << r.err;
}

// With the columns swapped, the key is the last field on the line. Had the carriage return stayed,
// the key would be "x\r" and the lookup of "x" would miss.
TEST_F(VmDataPsv, SwappedColumnsAndCarriageReturns) {
    write("a|x\r\n");
    const ProgramResult r = run_program(plus(load(1, 0), {Str("x"), "NDICT_GET", "STR_LEN"}));
    EXPECT_EQ(r.shown, (std::vector<std::string>{"1"})) << r.err;
}

// Both failed loads still push a dictionary that NDICT_SIZE accepts, so a program sees an empty
// dictionary rather than an error value.
TEST_F(VmDataPsv, MissingFileAndNonStringPath) {
    const ProgramResult r = run_program(std::vector<ProgItem>{Str("/nonexistent/vm_data.psv"), 0, 1, "NDICT_LOAD_PSV",
                                                              "NDICT_SIZE", 5, 0, 1, "NDICT_LOAD_PSV", "NDICT_SIZE"});
    EXPECT_EQ(r.shown, (std::vector<std::string>{"0", "0"})) << r.err;
}

// The first piece is 8191 characters: "k|" and 8189 of the 8190 v's. What remains, "v|w", gives
// key v the value w, so the dictionary ends with two entries.
TEST_F(VmDataPsv, LongLineContinuesAsTheNextLine) {
    // The buffer ends inside the value: its last byte and "|w" make a line of their own.
    write("k|" + std::string(8190, 'v') + "|w\n");
    const ProgramResult r = run_program(plus(load(0, 1), {"DUP", Str("k"), "NDICT_GET", "STR_LEN", "SWAP", "DUP",
                                                          Str("v"), "NDICT_GET", "SWAP", "NDICT_SIZE"}));
    EXPECT_EQ(r.shown, (std::vector<std::string>{"8189", "'w'", "2"})) << r.err;
}

}  // namespace
