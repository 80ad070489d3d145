// Arrays, hash maps and native dictionaries. This source holds the fixed
// arrays and the raw heap reservations; map.cpp the hash maps and
// dict.cpp the native dictionaries.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/strpool.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"

namespace {

constexpr int32_t kAppendCap = 4095;  // APPEND leaves the last element to ARRAY_SET
// Both the test and the counter start low: warnings go out at counts 0 to 19, so a program sees 20
// of them before APPEND drops values in silence.
constexpr int32_t kWarnLimit = 19;    // counters report while at most this
constexpr int32_t kOobExit = 100;

int32_t app_cap_warn = 0;
// Adds up over the whole run and over all arrays; good reads in between do not lower it. Only
// ds_counters_reset brings it back to 0, without which a reset machine would inherit the old count
// and stop early.
int32_t oob_count = 0;

}  // namespace

void ds_counters_reset() {
    app_cap_warn = 0;
    oob_count = 0;
}

namespace {

// Every cell these opcodes write is told to the map index, which may hold a
// chain there (nothing keeps arrays and records off map blocks).
void written(int64_t first, int64_t last) { map_index_cells_written(first, last); }

void op_array() { push_int(array_new()); }

void op_len() {
    const int32_t x = pop_int();
    // The string test comes first, so a number that is both a live handle and a possible array
    // base gives the string's length.
    if (str_valid(x)) {
        push_int(str_len(x));
        return;
    }
    if (x < 0 || static_cast<int64_t>(x) + ARRAY_ELEMS >= MEM_MAX) {
        push_int(0);
        return;
    }
    push_int(cell_int(static_cast<int64_t>(x) + ARRAY_ELEMS));
}

void op_index() {
    const int32_t i = pop_int();
    const int32_t base = pop_int();
    if (!array_usable(base)) {
        push_int(0);
        return;
    }
    const int32_t len = array_len(base);
    if (i >= 0 && i < len) {
        push(mem_at(static_cast<int64_t>(base) + i));
        return;
    }
    std::fprintf(
        stderr,
        "══ 런타임 에러 (runtime error) ══\n  배열 범위 초과 (array out of bounds): 인덱스/index %ld (길이/length "
        "%d)\n  PC: %d\n══════════════\n",
        static_cast<long>(i), len, pc);
    push_int(0);
    // The 0 is already pushed, so the first 99 bad reads let the program go on; the 100th ends the
    // whole process with status 1. An unusable base returned earlier and is not counted.
    if (++oob_count >= kOobExit) {
        std::fprintf(stderr, "[VM] 배열 범위 초과 100회 누적 — VM 즉시 중단 (무한루프 방지)\n");
        std::fflush(stderr);
        std::exit(1);
    }
}

void op_append() {
    Cube value;
    pop(&value);
    const int32_t base = pop_int();
    if (array_usable(base)) {
        const int32_t len = array_len(base);
        // Length 4094 still stores, at element 4094, and becomes 4095; the next call only warns. A
        // negative length, possible because the length is an ordinary cell, matches neither
        // branch.
        if (len >= 0 && len < kAppendCap) {
            mem_note_written(int64_t{base} + len);
            memory[base + len] = value;
            array_set_len(base, len + 1);
            written(int64_t{base} + len, int64_t{base} + len);
            // The length cell changed as well as the element, and either may lie in a map chain,
            // so both are reported.
            written(int64_t{base} + ARRAY_ELEMS, int64_t{base} + ARRAY_ELEMS);
        } else if (len >= kAppendCap && app_cap_warn <= kWarnLimit) {
            std::fprintf(stderr, "[ARRAY] 배열 캡 도달(%d) — 추가 무시 (base=%ld)\n", kAppendCap,
                         static_cast<long>(base));
            ++app_cap_warn;
        }
    }
    push_int(base);
}

void op_array_set() {
    Cube value, base_c;
    pop(&value);
    const int32_t i = pop_int();
    // Kept as a cube so that an unusable base goes back on the stack exactly as it came, not as a
    // rebuilt integer.
    pop(&base_c);
    const int32_t base = cube_to_int(&base_c);
    if (!array_usable(base)) {
        push(&base_c);
        return;
    }
    // The unsigned comparison also rejects negatives: -1 becomes 4294967295, far above 4095.
    if (static_cast<uint32_t>(i) <= static_cast<uint32_t>(ARRAY_ELEMS - 1)) {
        mem_note_written(int64_t{base} + i);
        memory[base + i] = value;
        // Writing past the end stretches the array: index 10 on length 3 gives length 11, and
        // cells 3 to 9 keep whatever they held.
        if (i >= array_len(base)) array_set_len(base, i + 1);
        written(int64_t{base} + i, int64_t{base} + i);
        written(int64_t{base} + ARRAY_ELEMS, int64_t{base} + ARRAY_ELEMS);
    }
    push_int(base);
}

void op_arr_fill() {
    const int32_t value = pop_int();
    const int32_t count = pop_int();
    const int32_t base = pop_int();
    // Only a usable array is written: its cells are all inside memory.
    if (base > 0 && array_usable(base) && static_cast<uint32_t>(count) <= static_cast<uint32_t>(kAppendCap)) {
        Cube c;
        int_to_cube(&c, value);
        // This range excludes its end while written() includes its last cell: base 100 and count 5
        // give 100 to 105 here, 100 to 104 there.
        mem_note_written_range(base, int64_t{base} + count);
        std::fill(memory + base, memory + base + count, c);
        array_set_len(base, count);
        written(base, int64_t{base} + count - 1);
        written(int64_t{base} + ARRAY_ELEMS, int64_t{base} + ARRAY_ELEMS);
    }
    push_int(0);
}

// Length of an array that SORT and REVERSE may work on, or -1.
int32_t workable_len(int32_t base) {
    if (!array_usable(base)) return -1;
    const int32_t len = array_len(base);
    // The length cell can hold any number a program put there, so it is checked before it bounds a
    // sort or reversal. Empty arrays also give -1, and the callers then just push the base back.
    return len >= 1 && len <= kAppendCap ? len : -1;
}

void op_sort() {
    const int32_t base = pop_int();
    const int32_t len = workable_len(base);
    if (len > 0) {
        // Values move to cells that may never have been written (a string
        // handle there must stay a root).
        mem_note_written_range(base, int64_t{base} + len);
        // trit_less ignores tags, so cubes with equal trits but different tags compare equal; the
        // stable sort keeps them in their old order.
        std::stable_sort(memory + base, memory + base + len, trit_less);
        written(base, int64_t{base} + len - 1);
    }
    push_int(base);
}

void op_reverse() {
    const int32_t base = pop_int();
    const int32_t len = workable_len(base);
    if (len > 0) {
        mem_note_written_range(base, int64_t{base} + len);
        std::reverse(memory + base, memory + base + len);
        written(base, int64_t{base} + len - 1);
    }
    push_int(base);
}

// Takes first, second, count and destination, pushed in that order, and pushes nothing back.
// Addresses are held in 64 bits so that the sums below cannot overflow.
void op_zip() {
    const int64_t dest = pop_int();
    const int64_t n = range_count(pop_int());
    const int64_t second = pop_int();
    const int64_t first = pop_int();
    for (int64_t k = 0; k < n; ++k) {
        if (dest + 2 * k + 1 >= MEM_MAX) continue;
        // Both cells are copied before either store, so a source cell that is also this pair's
        // destination still gives its old value.
        const Cube a = *mem_at(first + k);
        const Cube b = *mem_at(second + k);
        cell_store(dest + 2 * k, a);
        cell_store(dest + 2 * k + 1, b);
    }
    if (n > 0) written(dest, dest + 2 * n - 1);
}

// ---- raw heap reservations -------------------------------------------------

template <int32_t N>
void op_reserve() {
    // The result is the highest cell of the run, or 0 when the heap has no room. The cells are not
    // cleared here.
    push_int(heap_take(N));
}

// The node runs downward from its handle: for t = 5000 the value is in 5000 and zeros in 4999 and
// 4998. LINK later fills the cell just below the handle.
void op_node() {
    Cube value;
    pop(&value);
    const int32_t t = heap_take(3);
    if (t != 0) {
        Cube zero;
        int_to_cube(&zero, 0);
        cell_store(t, value);
        cell_store(static_cast<int64_t>(t) - 1, zero);
        cell_store(static_cast<int64_t>(t) - 2, zero);
        written(int64_t{t} - 2, t);
    }
    push_int(t);
}

void op_link() {
    const int32_t target = pop_int();
    const int32_t node = pop_int();
    // The link goes to node - 1, so this range keeps it within 0 to MEM_MAX - 1.
    if (node >= 1 && node <= MEM_MAX) {
        Cube c;
        int_to_cube(&c, target);
        cell_store(static_cast<int64_t>(node) - 1, c);
        written(int64_t{node} - 1, int64_t{node} - 1);
    }
}

void op_hashmap() {
    const int32_t t = heap_take(256);
    if (t != 0) {
        Cube zero;
        int_to_cube(&zero, 0);
        for (int64_t a = t; a > static_cast<int64_t>(t) - 256; --a) cell_store(a, zero);
        // Zeroing counts as a write: the cells may have belonged to a map chain the heap took
        // back, which the index could still know.
        written(int64_t{t} - 255, t);
    }
    push_int(t);
}

void op_bloom() {
    const int32_t bits = pop_int();
    // One cell per 27 bits plus one: 100 bits take 4 cells, 27 take 2 and 0 takes 1.
    push_int(heap_take64(static_cast<int64_t>(bits / 27) + 1));
}

}  // namespace

int32_t array_new() {
    const int32_t base = mem_count;
    const int64_t top = static_cast<int64_t>(base) + ARRAY_CELLS;
    // The array area grows up and the heap down; top is the first cell after the new array. The
    // second test keeps a gap of more than ARRAY_ELEMS cells below heap_ptr.
    if (top >= MEM_MAX || top >= static_cast<int64_t>(heap_ptr) - ARRAY_ELEMS) {
        std::fprintf(stderr, "[ARRAY] OOM! base=%d mc=%ld MAX=%d heap=%d\n", base, static_cast<long>(top), MEM_MAX,
                     heap_ptr);
        return 0;
    }
    mem_count = static_cast<int32_t>(top);
    // Only the length is cleared; element cells keep old contents, hidden from INDEX until the
    // length grows. With mem_count 1000 the elements are 1000 to 5095, the length cell is 5096 and
    // top is 5097.
    array_set_len(base, 0);
    written(top - 1, top - 1);
    return base;
}

VANTEL_FAMILY(ds) {
    // These five opcodes differ only in how many cells they reserve.
    family.add(OP_STACK_NEW, op_reserve<64>);
    family.add(OP_QUEUE_NEW, op_reserve<64>);
    family.add(OP_HEAP_NEW, op_reserve<128>);
    family.add(OP_TREE_NEW, op_reserve<128>);
    family.add(OP_GRAPH_NEW, op_reserve<256>);
    family.add(OP_NODE, op_node);
    family.add(OP_LINK, op_link);
    family.add(OP_HASHMAP, op_hashmap);
    family.add(OP_BLOOM, op_bloom);
    family.add(OP_ARRAY, op_array);
    family.add(OP_LEN, op_len);
    family.add(OP_INDEX, op_index);
    family.add(OP_APPEND, op_append);
    family.add(OP_SORT, op_sort);
    family.add(OP_REVERSE, op_reverse);
    family.add(OP_ZIP, op_zip);
    family.add(OP_ARRAY_SET, op_array_set);
    family.add(OP_ARR_FILL, op_arr_fill);
}
