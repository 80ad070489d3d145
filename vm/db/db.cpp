// Tables, queries and SQL. This source holds the TABLE blocks, searching,
// sorting, grouping, indexing and transactions; sql.cpp the SQL tables,
// set operations and selections.
#include <algorithm>
#include <vector>

#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"

namespace {

// These opcode handlers take their operands from the data stack, last pushed first, and work
// directly on cells of VM memory. Heap blocks grow downward from the address a handler pushes: a
// table holds its column count at t, its row count at t - 1 and its rows below. Sorting and
// grouping reorder elements in place, while an index leaves them where they are. The registration
// at the end binds opcodes to handlers.
constexpr int32_t kTableRowsReserved = 100;  // TABLE reserves cols * 100 + 1 cells
// Fixed cells, so there is one save at a time: a second save overwrites the first.
constexpr int64_t kSaveSp = 49996;
constexpr int64_t kSaveHeap = 49997;

// Cells [base, base + n) that exist, as a count: reads stop at the end of memory.
int64_t cells_from(int64_t base, int64_t n) {
    // With base = MEM_MAX - 3 and n = 10 the result is 3; a negative base gives 0, not a shortened
    // range.
    n = range_count(n);
    if (base < 0) return 0;
    return base + n <= MEM_MAX ? n : (base < MEM_MAX ? MEM_MAX - base : 0);
}

void op_table() {
    const int32_t cols = pop_int();
    // The second operand is taken off the stack but not used.
    pop_int();
    const int32_t t = heap_take64(static_cast<int64_t>(cols) * kTableRowsReserved + 1);
    if (t != 0) {
        Cube c;
        int_to_cube(&c, cols);
        cell_store(t, c);
    }
    push_int(t);
}

// The last value pushed lands at the lowest address. With 3 columns, row 0 fills t - 4 to t - 2,
// its first pushed value at t - 2. The result is the zero-based row number, or -1 on refusal.
void op_record() {
    const int64_t t = pop_int();
    const int32_t cols = cell_int(t);
    const int32_t rows = cell_int(t - 1);
    if (cols > 0) {
        // The row must stay inside the cols * 100 + 1 cells TABLE reserved.
        const int64_t lowest = t - 1 - (static_cast<int64_t>(rows) + 1) * cols;
        // The count cell uses part of the reserve, so 99 rows fit: with 3 columns, row 98 starts
        // at t - 298, but row 99 would start at t - 301, below the limit t - 300.
        const bool fits = rows >= 0 && lowest >= t - static_cast<int64_t>(cols) * kTableRowsReserved && lowest >= 0;
        if (!fits) {
            // A refused row still consumes its values, but no more than the stack holds.
            const int32_t n = cols < sp ? cols : sp;
            for (int32_t j = 0; j < n; ++j) pop_int();
            push_int(-1);
            return;
        }
        for (int32_t j = 0; j < cols; ++j) {
            Cube v;
            pop(&v);
            cell_store(lowest + j, v);
        }
    }
    Cube c;
    int_to_cube(&c, rows + 1);
    cell_store(t - 1, c);
    push_int(rows);
}

void op_query() {
    pop_int();
    push_int(cell_int(pop_int()));
}

void op_search() {
    const int32_t n = pop_int();
    const int32_t key = pop_int();
    const int64_t start = pop_int();
    if (n > 0) {
        // A negative start is raised to 0 without moving the end: start -3 with n = 5 checks cells
        // 0 and 1. The match is pushed as an address, not an offset.
        for (int64_t a = start < 0 ? 0 : start; a < start + n && a < MEM_MAX; ++a) {
            if (cube_to_int(memory + a) == key) {
                push_int(static_cast<int32_t>(a));
                return;
            }
        }
    }
    push_int(-1);
}

void op_sort2() {
    const int32_t n = pop_int();
    const int64_t base = pop_int();
    const int64_t count = cells_from(base, n);
    if (n <= 1 || count <= 1) return;
    mem_note_written_range(base, base + count);
    std::stable_sort(memory + base, memory + base + count, trit_less);
}

// One element with its key, for the sorts that keep them paired.
struct Keyed {
    int32_t key;
    Cube element;
};

// Keys 7, 3, 7 at base 200 sort to 3, 7, 7 and give the groups (200, 1) and (201, 2), written from
// r downward as start address, then size. The group count ends on top of the stack.
void op_group_by() {
    const int64_t k = pop_int();
    int64_t n = pop_int();
    const int64_t base = pop_int();
    if (n < 0) n = 0;
    // Even if every element forms its own group, 2 * n cells are enough.
    const int32_t r = heap_take64(2 * n + 2);
    if (r == 0) {
        push_int(0);
        push_int(0);
        return;
    }
    n = cells_from(base, n);
    // Pairs are taken before anything moves, so every key travels with its element.
    std::vector<Keyed> rows(static_cast<size_t>(n));
    for (int64_t p = 0; p < n; ++p) rows[static_cast<size_t>(p)] = {cell_int(base + p + k), memory[base + p]};
    std::stable_sort(rows.begin(), rows.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    // Keys are written back too when their column lies apart from the elements.
    const bool keys_apart = k >= n || -k >= n;
    Cube c;
    mem_note_written_range(base, base + n);
    for (int64_t p = 0; p < n; ++p) {
        memory[base + p] = rows[static_cast<size_t>(p)].element;
        if (keys_apart && k != 0) cell_store(base + p + k, *int_to_cube(&c, rows[static_cast<size_t>(p)].key));
    }
    int32_t groups = 0;
    for (int64_t start = 0; start < n;) {
        int64_t end = start + 1;
        while (end < n && rows[static_cast<size_t>(end)].key == rows[static_cast<size_t>(start)].key) ++end;
        cell_store(static_cast<int64_t>(r) - 2 * groups, *int_to_cube(&c, static_cast<int32_t>(base + start)));
        cell_store(static_cast<int64_t>(r) - 2 * groups - 1, *int_to_cube(&c, static_cast<int32_t>(end - start)));
        ++groups;
        start = end;
    }
    push_int(r);
    push_int(groups);
}

void op_join() {
    const int64_t dest = pop_int();
    const int64_t count2 = range_count(pop_int());
    const int64_t count1 = range_count(pop_int());
    const int64_t base2 = pop_int();
    const int64_t base1 = pop_int();
    for (int64_t i = 0; i < count1; ++i) cell_store(dest + i, Cube(*mem_at(base1 + i)));
    for (int64_t i = 0; i < count2; ++i) cell_store(dest + count1 + i, Cube(*mem_at(base2 + i)));
}

// For n = 2 the block holds the count at idx, keys at idx - 1 and idx - 3, and element addresses
// at idx - 2 and idx - 4. Equal keys keep their element order.
void op_index_create() {
    const int64_t k = pop_int();
    int64_t n = pop_int();
    const int64_t base = pop_int();
    if (n < 0) n = 0;
    const int32_t idx = heap_take64(2 * n + 1);
    if (idx == 0) {
        push_int(0);
        return;
    }
    struct Entry {
        int32_t key;
        int32_t address;
        Cube key_cell;
    };
    std::vector<Entry> entries(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        Entry& e = entries[static_cast<size_t>(i)];
        // The whole key cell is kept for the index; its integer reading serves only the sort.
        e.key_cell = *mem_at(base + i + k);
        e.key = cube_to_int(&e.key_cell);
        e.address = static_cast<int32_t>(base + i);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    Cube c;
    cell_store(idx, *int_to_cube(&c, static_cast<int32_t>(n)));
    for (int64_t i = 0; i < n; ++i) {
        const Entry& e = entries[static_cast<size_t>(i)];
        cell_store(idx - 1 - 2 * i, e.key_cell);
        cell_store(idx - 2 - 2 * i, *int_to_cube(&c, e.address));
    }
    push_int(idx);
}

// Mode 0 saves both pointers, mode 2 takes back the heap pointer alone, and other modes change
// nothing. Each pushes 1.
void op_transact() {
    const int32_t mode = pop_int();
    Cube c;
    if (mode == 0) {
        cell_store(kSaveSp, *int_to_cube(&c, sp));
        cell_store(kSaveHeap, *int_to_cube(&c, heap_ptr));
    } else if (mode == 2) {
        // The save cell is an ordinary cell: only a heap pointer that could
        // have been saved is taken back.
        const int32_t v = cell_int(kSaveHeap);
        if (v > mem_count && v <= HEAP_TOP) heap_ptr = v;
    }
    push_int(1);
}

}  // namespace

VANTEL_FAMILY(db) {
    family.add(OP_TABLE, op_table);
    family.add(OP_RECORD, op_record);
    family.add(OP_QUERY, op_query);
    family.add(OP_SEARCH, op_search);
    family.add(OP_SORT2, op_sort2);
    family.add(OP_GROUP_BY, op_group_by);
    family.add(OP_JOIN, op_join);
    family.add(OP_INDEX_CREATE, op_index_create);
    family.add(OP_TRANSACT, op_transact);
}
