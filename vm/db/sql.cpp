// SQL tables of 14-cell rows, set operations and selections over cell
// ranges. Results are heap lists: written downward from the heap pointer,
// pushed as their address and count.
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"

namespace {

constexpr int32_t kRowCells = 14;  // one row: the size of a knowledge-cell record

// Integer value of element p of the range at base.
int32_t element_int(int64_t base, int64_t p) { return cell_int(base + p); }

void op_sql_create() {
    const int32_t size = pop_int();
    Cube name;
    pop(&name);
    // The block runs from S up to S + size + 13; the heap continues below S.
    const int32_t top = size < 0 ? 0 : heap_take64(static_cast<int64_t>(size) + kRowCells + 1);
    if (top == 0) {
        push_int(-1);
        return;
    }
    const int64_t s = static_cast<int64_t>(top) - size - kRowCells;
    Cube c;
    cell_store(s, *int_to_cube(&c, 0));
    cell_store(s + 1, name);
    cell_store(s + 2, *int_to_cube(&c, size));
    push_int(static_cast<int32_t>(s));
}

void op_sql_insert() {
    const int32_t source = pop_int();
    const int32_t s = pop_int();
    if (s < 0 || source < 0 || s >= MEM_MAX || source >= MEM_MAX) {
        push_int(-1);
        return;
    }
    const int32_t rows = cell_int(s);
    const int32_t size = cell_int(static_cast<int64_t>(s) + 2);
    const int64_t used = static_cast<int64_t>(kRowCells) * (static_cast<int64_t>(rows) + 1);
    const int64_t dest = s + used;
    // A row beyond the table's size, or one that memory cannot hold, is refused
    // and the row count stays.
    if (rows < 0 || used > size || dest + kRowCells > MEM_MAX || static_cast<int64_t>(source) + kRowCells > MEM_MAX) {
        push_int(-1);
        return;
    }
    Cube c;
    cell_store(s, *int_to_cube(&c, rows + 1));
    mem_note_written_range(dest, int64_t{dest} + kRowCells);
    for (int32_t i = 0; i < kRowCells; ++i) memory[dest + i] = memory[source + i];
    push_int(1);
}

// A range operand pair: base and a count (non-positive: empty).
struct Range {
    int64_t base;
    int64_t n;
};

Range pop_range_second_first(Range* first) {
    Range second;
    second.n = range_count(pop_int());
    second.base = pop_int();
    first->n = range_count(pop_int());
    first->base = pop_int();
    return second;
}

std::unordered_set<int32_t> values_of(const Range& r) {
    std::unordered_set<int32_t> set;
    set.reserve(static_cast<size_t>(r.n < 1048576 ? r.n : 1048576));
    for (int64_t p = 0; p < r.n; ++p) set.insert(element_int(r.base, p));
    return set;
}

void op_sql_union() {
    Range first;
    const Range second = pop_range_second_first(&first);
    HeapList list;
    std::unordered_set<int32_t> seen;
    bool room = true;
    for (int64_t p = 0; p < first.n && room; ++p) {
        const Cube c = *mem_at(first.base + p);
        room = list.add(c);
        if (room) seen.insert(cube_to_int(&c));
    }
    for (int64_t p = 0; p < second.n && room; ++p) {
        const Cube c = *mem_at(second.base + p);
        if (seen.count(cube_to_int(&c)) != 0) continue;
        room = list.add(c);
        if (room) seen.insert(cube_to_int(&c));
    }
    list.push_result(list.count());
}

// Elements of the first range kept by whether their value occurs in the second.
void filter_first(bool keep_present) {
    Range first;
    const Range second = pop_range_second_first(&first);
    const std::unordered_set<int32_t> other = values_of(second);
    HeapList list;
    for (int64_t p = 0; p < first.n; ++p) {
        const Cube c = *mem_at(first.base + p);
        if ((other.count(cube_to_int(&c)) != 0) == keep_present && !list.add(c)) break;
    }
    list.push_result(list.count());
}

void op_sql_intersect() { filter_first(true); }
void op_sql_except() { filter_first(false); }

void op_sql_join() {
    const int64_t k = pop_int();
    const int64_t count2 = range_count(pop_int());
    const int64_t base2 = pop_int();
    const int64_t count1 = range_count(pop_int());
    const int64_t base1 = pop_int();
    HeapList list;
    if (count1 > 0 && count2 > 0) {
        // Inner positions by key, in order: pairs come out outer-major, inner in order.
        std::unordered_map<int32_t, std::vector<int64_t>> inner;
        for (int64_t j = 0; j < count2; ++j) inner[cell_int(base2 + j + k)].push_back(j);
        bool room = true;
        for (int64_t i = 0; i < count1 && room; ++i) {
            const auto it = inner.find(cell_int(base1 + i + k));
            if (it == inner.end()) continue;
            const Cube outer = *mem_at(base1 + i);
            for (int64_t j : it->second) {
                room = list.add_pair(outer, *mem_at(base2 + j));
                if (!room) break;
            }
        }
    }
    list.push_result(list.count() / 2);
}

void op_sql_insert2() {
    Cube value;
    pop(&value);
    const int32_t i = pop_int();
    const int64_t base = pop_int();
    cell_store(base + i, value);
    push_int(static_cast<int32_t>(static_cast<uint32_t>(i) + 1u));
}

void op_sql_delete() {
    const int32_t i = pop_int();
    const int32_t n = pop_int();
    const int64_t base = pop_int();
    if (i < 0 || i >= n) {
        push_int(n);
        return;
    }
    // Only cells that exist move: addresses [1, MEM_MAX) within the range.
    int64_t from = base + i + 1;
    int64_t to = base + n;
    if (from < 1) from = 1;
    if (to > MEM_MAX) to = MEM_MAX;
    mem_note_written_range(from - 1, to - 1);
    for (int64_t a = from; a < to; ++a) memory[a - 1] = memory[a];
    push_int(n - 1);
}

void op_sql_count() {
    const int64_t k = pop_int();
    const int32_t v = pop_int();
    const int64_t n = range_count(pop_int());
    const int64_t base = pop_int();
    int32_t count = 0;
    for (int64_t p = 0; p < n; ++p) count += element_int(base + k, p) == v;
    push_int(count);
}

void op_sql_avg() {
    const int64_t k = pop_int();
    const int32_t n = pop_int();
    const int64_t base = pop_int();
    if (n <= 0) {
        push_int(0);
        return;
    }
    uint32_t sum = 0;
    for (int64_t p = 0; p < range_count(n); ++p) sum += static_cast<uint32_t>(element_int(base + k, p));
    push_int(static_cast<int32_t>(sum * 1000u) / n);
}

void op_sql_where() {
    const int32_t v = pop_int();
    const int64_t k = pop_int();
    const int64_t n = range_count(pop_int());
    const int64_t base = pop_int();
    HeapList list;
    for (int64_t p = 0; p < n; ++p)
        if (element_int(base + k, p) == v && !list.add(*mem_at(base + p))) break;
    list.push_result(list.count());
}

void op_sql_update() {
    Cube value;
    pop(&value);
    const int64_t k = pop_int();
    const int32_t n = pop_int();
    const int64_t base = pop_int();
    int64_t from = base + k;
    int64_t to = from + (n > 0 ? n : 0);
    if (from < 0) from = 0;
    if (to > MEM_MAX) to = MEM_MAX;
    mem_note_written_range(from, to);
    for (int64_t a = from; a < to; ++a) memory[a] = value;
    push_int(n);
}

// Runs the predicate opcode op on each element; keeps those it answers > 0.
void op_sql_select() {
    const int32_t op = pop_int();
    const int64_t n = range_count(pop_int());
    const int64_t base = pop_int();
    HeapList list;
    const NestedRun nesting;
    for (int64_t p = 0; p < n; ++p) {
        const Cube element = *mem_at(base + p);
        if (op <= 0) {
            // No predicate: every element is taken, and nothing is pushed for
            // it that would be left behind on the data stack.
            if (!list.add(element)) break;
            continue;
        }
        push(&element);
        // pc is kept here, and only an entry this opcode pushed is taken back
        // off the return stack: a full stack keeps the caller's entries.
        const int32_t saved_pc = pc;
        const int32_t saved_rsp = rsp;
        rpush(pc);
        const bool pushed = rsp > saved_rsp;
        pc = op;
        exec_nested(op);
        pc = saved_pc;
        if (pushed && rsp > saved_rsp) rsp = saved_rsp;
        if (NestedRun::stopped()) break;  // the guard refused a run below the predicate
        if (sp > 0 && pop_int() > 0 && !list.add(element)) break;
    }
    list.push_result(list.count());
}

}  // namespace

VANTEL_FAMILY_PART(db, sql) {
    family.add(OP_SQL_INSERT, op_sql_insert);
    family.add(OP_SQL_CREATE, op_sql_create);
    family.add(OP_SQL_JOIN, op_sql_join);
    family.add(OP_SQL_UNION, op_sql_union);
    family.add(OP_SQL_INTERSECT, op_sql_intersect);
    family.add(OP_SQL_EXCEPT, op_sql_except);
    family.add(OP_SQL_INSERT2, op_sql_insert2);
    family.add(OP_SQL_DELETE, op_sql_delete);
    family.add(OP_SQL_COUNT, op_sql_count);
    family.add(OP_SQL_AVG, op_sql_avg);
    family.add(OP_SQL_SELECT, op_sql_select);
    family.add(OP_SQL_WHERE, op_sql_where);
    family.add(OP_SQL_UPDATE, op_sql_update);
}
