// Table and SQL opcodes as programs: grouping, indexing, set operations, SQL
// tables, selection by a predicate opcode and transactions.
#include <string>

#include "tests/vm/data/data_rows.h"

namespace {

std::string s(int32_t v) { return std::to_string(v); }

class VmDataDb : public DataOps {};
TEST_P(VmDataDb, Row) { expect_data_row(GetParam()); }

// GROUP_BY takes base, count and key offset; offset 0 means the elements are their own keys. It
// sorts in place, then writes one pair per group, first address and size, downward from the heap
// top: 3 1 3 2 becomes 1 2 3 3 with sizes 1, 1, 2. When offset 1 makes keys overlap elements, only
// the elements move: keys 1, 4, 0 turn 5 1 4 into 4 5 1, and the cell after them stays 0.
// INDEX_CREATE writes the count first, then key and address pairs, so three keys take 7 cells. A
// negative count acts as 0.
INSTANTIATE_TEST_SUITE_P(
    Groups, VmDataDb,
    testing::ValuesIn(std::vector<DataRow>{
        {"ByValue",
         {kBase, 4, 0, "GROUP_BY"},
         {s(kHeap), "3"},
         cells_at(kBase, {3, 1, 3, 2}),
         concat(expect_at(kBase, {1, 2, 3, 3}), expect_at(kHeap, {kBase, 1, kBase + 1, 1, kBase + 2, 2}, -1))},
        {"KeysTravelWithElements",
         {kBase, 3, 10, "GROUP_BY"},
         {s(kHeap), "3"},
         concat(cells_at(kBase, {100, 200, 300}), cells_at(kBase + 10, {3, 1, 2})),
         concat(concat(expect_at(kBase, {200, 300, 100}), expect_at(kBase + 10, {1, 2, 3})),
                expect_at(kHeap, {kBase, 1, kBase + 1, 1, kBase + 2, 1}, -1))},
        {"OverlappingKeysStayInPlace",
         {kBase, 3, 1, "GROUP_BY"},
         {s(kHeap), "3"},
         cells_at(kBase, {5, 1, 4, 0}),
         expect_at(kBase, {4, 5, 1, 0})},
        {"NegativeCountIsEmpty", {kBase, -5, 0, "GROUP_BY", "STACK_NEW"}, {s(kHeap), "0", s(kHeap - 2)}},
        {"IndexSortsKeysWithAddresses",
         {kBase, 3, 0, "INDEX_CREATE", "STACK_NEW"},
         {s(kHeap), s(kHeap - 7)},
         cells_at(kBase, {30, 10, 20}),
         expect_at(kHeap, {3, 10, kBase + 1, 20, kBase + 2, 30, kBase}, -1)},
        {"IndexNegativeCount", {kBase, -3, 0, "INDEX_CREATE", "STACK_NEW"}, {s(kHeap), s(kHeap - 1)}, {}, {{kHeap, 0}}},
        {"Sort2InPlace", {kBase, 3, "SORT2"}, {}, cells_at(kBase, {3, -1, 2}), expect_at(kBase, {-1, 2, 3})},
        {"Sort2StopsAtTheEndOfMemory",
         {143999998, 5, "SORT2"},
         {},
         cells_at(143999998, {4, 2}),
         expect_at(143999998, {2, 4})},
    }),
    data_row_name);

// Results go downward from the heap top, and the count is pushed above their address. Union drops
// second-list values already present, but keeps repeats within the first: 1 1 2 with 3 2 3 gives 1
// 1 2 3. The average is scaled before dividing: -5 * 1000 / 3 truncates to -1666. SQL_JOIN finds
// keys at offset 5 for both tables: outer keys 1 2 2 and inner keys 2 3 2 match four times, with
// the inner table running fastest. In SQL_WHERE, offset 1 tests the neighbouring cell, so 10 and
// 20 qualify because a 7 follows each.
INSTANTIATE_TEST_SUITE_P(
    Sets, VmDataDb,
    testing::ValuesIn(std::vector<DataRow>{
        {"Union",
         {kBase, 2, kBase + 10, 2, "SQL_UNION"},
         {s(kHeap), "3"},
         concat(cells_at(kBase, {1, 2}), cells_at(kBase + 10, {2, 3})),
         expect_at(kHeap, {1, 2, 3}, -1)},
        {"UnionKeepsDuplicatesOfTheFirst",
         {kBase, 3, kBase + 10, 3, "SQL_UNION"},
         {s(kHeap), "4"},
         concat(cells_at(kBase, {1, 1, 2}), cells_at(kBase + 10, {3, 2, 3})),
         expect_at(kHeap, {1, 1, 2, 3}, -1)},
        {"Intersect",
         {kBase, 2, kBase + 10, 2, "SQL_INTERSECT"},
         {s(kHeap), "1"},
         concat(cells_at(kBase, {1, 2}), cells_at(kBase + 10, {2, 3})),
         {{kHeap, 2}}},
        {"Except",
         {kBase, 2, kBase + 10, 2, "SQL_EXCEPT"},
         {s(kHeap), "1"},
         concat(cells_at(kBase, {1, 2}), cells_at(kBase + 10, {2, 3})),
         {{kHeap, 1}}},
        {"ExceptEmptySecondKeepsAll",
         {kBase, 2, kBase + 10, -4, "SQL_EXCEPT"},
         {s(kHeap), "2"},
         cells_at(kBase, {1, 2})},
        {"AverageInThousandths", {kBase, 2, 0, "SQL_AVG"}, {"1500"}, cells_at(kBase, {1, 2})},
        {"AverageTruncatesTowardZero", {kBase, 3, 0, "SQL_AVG"}, {"-1666"}, cells_at(kBase, {-1, -2, -2})},
        {"AverageOfNothing", {kBase, 0, 0, "SQL_AVG"}, {"0"}},
        {"JoinPairsOuterMajor",
         {kBase, 3, kBase + 10, 3, 5, "SQL_JOIN"},
         {s(kHeap), "4"},
         concat(concat(cells_at(kBase, {100, 200, 300}), cells_at(kBase + 5, {1, 2, 2})),
                concat(cells_at(kBase + 10, {400, 500, 600}), cells_at(kBase + 15, {2, 3, 2}))),
         expect_at(kHeap, {200, 400, 200, 600, 300, 400, 300, 600}, -1)},
        {"CountByKey", {kBase, 4, 7, 0, "SQL_COUNT"}, {"3"}, cells_at(kBase, {7, 1, 7, 7})},
        {"WhereCopiesMatches",
         {kBase, 3, 1, 7, "SQL_WHERE"},
         {s(kHeap), "2"},
         cells_at(kBase, {10, 7, 20, 7}),
         expect_at(kHeap, {10, 20}, -1)},
        {"Search",
         {kBase, 7, 3, "SEARCH", kBase, 7, 0, "SEARCH", kBase, 8, 3, "SEARCH"},
         {s(kBase + 1), "-1", "-1"},
         cells_at(kBase, {5, 7, 7})},
    }),
    data_row_name);

// Writes beyond the last address, 143999999, are dropped while the returned count still follows
// the operands: SQL_INSERT2 at count 5 answers 6 without storing. SQL_DELETE moves later cells
// down and leaves the old last cell alone, so 1 2 3 becomes 2 3 3 with count 2; an index equal to
// the count changes nothing. SQL_UPDATE writes three cells starting at offset 1. A table holds its
// column count, its row count and then the rows, all downward, and two columns reserve 201 cells.
INSTANTIATE_TEST_SUITE_P(
    Cells, VmDataDb,
    testing::ValuesIn(std::vector<DataRow>{
        {"JoinConcatenates",
         {kBase, kBase + 10, 2, 1, kBase + 100, "JOIN"},
         {},
         concat(cells_at(kBase, {1, 2}), cells_at(kBase + 10, {3})),
         expect_at(kBase + 100, {1, 2, 3})},
        {"JoinSkipsCellsOutsideMemory",
         {kBase, kBase + 10, 2, 1, 143999999, "JOIN"},
         {},
         concat(cells_at(kBase, {1, 2}), cells_at(kBase + 10, {3})),
         {{143999999, 1}}},
        {"Insert2StoresAndCounts", {kBase, 3, 9, "SQL_INSERT2"}, {"4"}, {}, {{kBase + 3, 9}}},
        {"Insert2OutsideMemorySkipped", {143999999, 5, 9, "SQL_INSERT2"}, {"6"}},
        {"DeleteShifts", {kBase, 3, 0, "SQL_DELETE"}, {"2"}, cells_at(kBase, {1, 2, 3}), expect_at(kBase, {2, 3, 3})},
        {"DeleteLastOnlyCounts",
         {kBase, 3, 2, "SQL_DELETE"},
         {"2"},
         cells_at(kBase, {1, 2, 3}),
         expect_at(kBase, {1, 2, 3})},
        {"DeleteOutOfRange", {kBase, 3, 3, "SQL_DELETE"}, {"3"}},
        {"UpdateRange", {kBase, 3, 1, 9, "SQL_UPDATE"}, {"3"}, {}, expect_at(kBase, {0, 9, 9, 9, 0})},
        {"UpdateStopsAtTheEndOfMemory", {143999998, 5, 0, 9, "SQL_UPDATE"}, {"5"}, {}, expect_at(143999998, {9, 9})},
        {"QueryReadsACell", {kBase, 0, "QUERY"}, {"42"}, {CellPreset(kBase, 42)}},
        {"TableAndRecord",
         {0, 2, "TABLE", 11, 22, kHeap, "RECORD", "STACK_NEW"},
         {s(kHeap), "0", s(kHeap - 201)},
         {},
         expect_at(kHeap, {2, 1, 11, 22}, -1)},
    }),
    data_row_name);

// A one-column table takes 99 rows; the 100th would reach below its block.
std::vector<ProgItem> table_with_rows(int rows) {
    // The table address is popped because a fresh machine is known to place the table at kHeap.
    // Each RECORD result is popped too, so the caller's stack shows just the outcome of the step
    // it appends.
    std::vector<ProgItem> items{0, 1, "TABLE", "POP"};
    for (int i = 0; i < rows; ++i) {
        items.push_back(i);
        items.push_back(kHeap);
        items.push_back("RECORD");
        items.push_back("POP");
    }
    return items;
}

std::vector<ProgItem> plus(std::vector<ProgItem> a, const std::vector<ProgItem>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An SQL table of size 28 (two rows) and three inserts of the row at kBase.
std::vector<ProgItem> sql_table_three_inserts() {
    // SQL_CREATE leaves the table address on the stack. DUP keeps a copy through each insert, and
    // SWAP lifts that copy above the insert's result for the next round. At the end QUERY at
    // offset 0 reads the row count, and STACK_NEW shows where the heap now stands.
    std::vector<ProgItem> items{Str("t"), 28, "SQL_CREATE"};
    for (int i = 0; i < 3; ++i) {
        for (const ProgItem& item : std::vector<ProgItem>{"DUP", kBase, "SQL_INSERT", "SWAP"}) items.push_back(item);
    }
    for (const ProgItem& item : std::vector<ProgItem>{0, "QUERY", "STACK_NEW"}) items.push_back(item);
    return items;
}

// Unlike TABLE records, an SQL table is addressed from its low end and grows upward: 14 header
// cells, then 28 for rows. Offsets 0 to 41 therefore end just below kHeap.
constexpr int32_t kSqlTable = kHeap - 28 - 14;

// With 99 one-column rows, row 98 sits at kHeap - 100; row 99 would land on kHeap - 101, where the
// preset 77 must survive. Each SQL row takes 14 cells, so size 28, kept at offset 2, admits rows
// at offsets 14 and 28 and refuses a third. A refused create must not move the heap. In the last
// row the preset size of 100 leaves room in the table, but 143999990 + 14 lies past memory, so the
// insert fails and the row count stays 0.
INSTANTIATE_TEST_SUITE_P(
    Tables, VmDataDb,
    testing::ValuesIn(std::vector<DataRow>{
        {"RecordBeyondItsBlockRefused",
         plus(table_with_rows(99), {5, kHeap, "RECORD"}),
         {"-1"},
         {CellPreset(kHeap - 101, 77)},
         {{kHeap - 1, 99}, {kHeap - 100, 98}, {kHeap - 101, 77}}},
        {"SqlInsertStopsAtTheTableSize",
         sql_table_three_inserts(),
         {"1", "1", "-1", "2", s(kSqlTable - 1)},
         cells_at(kBase, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}),
         {{kSqlTable + 2, 28}, {kSqlTable + 14, 11}, {kSqlTable + 27, 24}, {kSqlTable + 28, 11}, {kSqlTable + 41, 24}}},
        {"SqlCreateRefusesNegativeSize", {Str("t"), -1, "SQL_CREATE", "STACK_NEW"}, {"-1", s(kHeap)}},
        {"SqlCreateRefusesOversize", {Str("t"), 2147483647, "SQL_CREATE"}, {"-1"}, {}, {}, "[MAP] 힙 부족!"},
        {"SqlInsertBadOperands", {-1, kBase, "SQL_INSERT", kBase, 144000000, "SQL_INSERT"}, {"-1", "-1"}},
        {"SqlInsertRowOutsideMemory",
         {143999990, kBase, "SQL_INSERT"},
         {"-1"},
         {CellPreset(143999992, 100)},
         {{143999990, 0}}},
    }),
    data_row_name);

// The third operand is an opcode run on each pushed element; the element is kept if a positive
// value is then on top. Negation turns -1 and -7 into 1 and 7, so those two are chosen, while 0 is
// not. What is copied is the original element, not the opcode's result.
INSTANTIATE_TEST_SUITE_P(
    Select, VmDataDb,
    testing::ValuesIn(std::vector<DataRow>{
        // Without a predicate every element is taken and none is left behind on the stack.
        {"NoPredicateSelectsAll",
         {kBase, 4, 0, "SQL_SELECT"},
         {s(kHeap), "4"},
         cells_at(kBase, {3, -1, 0, -7}),
         expect_at(kHeap, {3, -1, 0, -7}, -1)},
        {"PopLeavesNothingToTest", {kBase, 4, 3, "SQL_SELECT"}, {s(kHeap), "0"}, cells_at(kBase, {3, -1, 0, -7})},
        {"NegSelectsNegatives",
         {kBase, 4, 86, "SQL_SELECT"},
         {s(kHeap), "2"},
         cells_at(kBase, {3, -1, 0, -7}),
         expect_at(kHeap, {-1, -7}, -1)},
        {"OpcodeOutsideTheSetLeavesTheElement",
         {kBase, 2, 946, "SQL_SELECT"},
         {s(kHeap), "1"},
         cells_at(kBase, {3, -1})},
    }),
    data_row_name);

// Mode 0 saves the stack depth in cell 49996 and the heap pointer in 49997; mode 2 restores from
// them, and every mode pushes 1. After a rollback STACK_NEW hands out kHeap again, so the map's
// block was given back. A saved heap pointer is ignored when it is 0, too low (5000) or above the
// heap top, which leaves the 64 cells of the earlier STACK_NEW reserved.
INSTANTIATE_TEST_SUITE_P(
    Transactions, VmDataDb,
    testing::ValuesIn(std::vector<DataRow>{
        {"RollBackReturnsTheMapBlock",
         {0, "TRANSACT", "HASH_NEW", "POP", 2, "TRANSACT", "STACK_NEW"},
         {"1", "1", s(kHeap)}},
        {"SaveCellsHoldDepthAndHeap", {7, 7, 0, "TRANSACT"}, {"7", "7", "1"}, {}, {{49996, 2}, {49997, kHeap}}},
        {"ZeroSaveCellChangesNothing", {"STACK_NEW", "POP", 2, "TRANSACT", "STACK_NEW"}, {"1", s(kHeap - 64)}},
        {"SaveCellBelowTheUpwardAreaIgnored",
         {"STACK_NEW", "POP", 2, "TRANSACT", "STACK_NEW"},
         {"1", s(kHeap - 64)},
         {CellPreset(49997, 5000)}},
        {"SaveCellAboveTheHeapTopIgnored",
         {2, "TRANSACT", "STACK_NEW"},
         {"1", s(kHeap)},
         {CellPreset(49997, kHeap + 1)}},
        {"OtherModesDoNothing", {1, "TRANSACT", -3, "TRANSACT"}, {"1", "1"}},
    }),
    data_row_name);

}  // namespace
