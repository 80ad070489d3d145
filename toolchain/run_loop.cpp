// The run loop. Both paths treat a cube alike: a text-layer cube never runs
// and is skipped before any fusion, and a data cube fuses only with a
// following LOAD or STORE that would itself run, so tracing a program never
// changes what it computes.
#include "toolchain/run_loop.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/cube_inline.h"
#include "core/memory.h"
#include "core/store_window.h"
#include "core/strpool.h"
#include "core/tfloat_value.h"
#include "toolchain/decode_cache.h"
#include "vm/ds/ds.h"
#include "vm/engine/hot_ops.h"
#include "vm/engine/interp.h"
#include "vm/engine/machine_reset.h"
#include "vm/engine/opcode_touch.h"
#include "vm/engine/str_values.h"
#include "vm/isa/isa.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"
#include "vm/runtime/vm_state.h"

namespace {

// Runs data cube value v fused with the LOAD or STORE after it, when that is
// possible. Returns false when no fusion took place (STORE on an empty stack).
inline bool fuse(int32_t op, int32_t v) {
    if (op == OP_LOAD) {
        push(mem_at(v));
        return true;
    }
    if (sp <= 0) return false;
    Cube* cell = mem_at(v);
    cell_store_ahead(cell);
    pop(cell);
    return true;
}

// An opcode run through its handler. One the map index may trust its copy
// across runs trusted; after any other, cells may have changed unseen.
inline void exec_watched(int32_t op) {
    if (map_keeps_cells(op)) {
        map_cells_trusted = true;
        exec_opcode(op);
        map_cells_trusted = false;
    } else {
        exec_opcode(op);
        ++map_cells_epoch;
    }
}

inline int32_t decode(const Cube& c) { return cube_to_opcode(c.t[0], c.t[1], c.t[2], c.t[3], c.t[4], c.t[5]); }

// Opcode of cube k when it is a live LOAD or STORE instruction, else -1.
inline int32_t fusable_next(int32_t k) {
    if (k >= prog_len) return -1;
    const Cube& c = program[k];
    if (c.kind != 0 || c.layer == 1) return -1;
    int32_t op = decode(c);
    return op == OP_LOAD || op == OP_STORE ? op : -1;
}

// The decode-cache loop through exec_opcode for every instruction: used
// while a profile counts opcodes or a handler has switched tracing on.
void run_counted() {
    // Code outside the loop may have written cells since the index last read.
    ++map_cells_epoch;
    const PrecompEntry* cache = precomp;
    const uint32_t len = static_cast<uint32_t>(prog_len);
    while (static_cast<uint32_t>(pc) < len) {
        int32_t i = pc;
        ++total_ops_executed;
        pc = i + 1;
        const PrecompEntry& e = cache[i];
        if (e.step == STEP_SKIP) {
            // a text-layer cube never runs, nor chain data or a separator
        } else if (e.kind == 1) {
            const PrecompEntry& next = cache[i + 1];
            if (static_cast<uint32_t>(i) + 1 < len && next.kind == 0 && next.step != STEP_SKIP &&
                (next.opcode == OP_LOAD || next.opcode == OP_STORE) && fuse(next.opcode, e.value)) {
                pc = i + 2;
                ++total_ops_executed;
            } else {
                push(&program[i]);
            }
        } else if (e.kind == 0) {
            exec_watched(e.opcode);
        }
        if (!running) break;
    }
}

// ---- values kept in binary across steps ------------------------------------
//
// Within run_fast an integer cube of plain trits (tags 0, 1, 1) may be held
// as its value beside the stack slot or cell it lives in, so that arithmetic,
// tests and addresses never read its trits back, and a result need not be
// written as trits until something reads its bytes. A mark beside each slot
// (and each entry of a small cell table) equal to the current gen says the
// value is known; otherwise the bytes are all there is. A slot may also hold
// a TFloat (type byte 2, plain trits) as its TFloatValue, which writes back
// as the same cube: its mark is the gen plus one (gens are even); so may a
// cell's entry. Slots and cells have a gen each, so the cells can be
// forgotten while the slots are kept. A cell entry whose value was set
// without its bytes is listed (once per gen), and so is every slot whose
// value is held, its bytes behind or not, so that a step writing over a
// value it has just read stores the value alone; the listed slots lie
// between lo and hi, the listed cell entries are in a list. Before code outside the
// loop runs, the values it may read are written out as trits: for an opcode
// whose row in vm/engine/opcode_touch.def makes no string the top entries the row
// names (and the cells when it names them), for anything else every value,
// after which all are forgotten. After the opcode, the slots it may have written are
// forgotten. Writing a listed value whose bytes are already right writes the
// same bytes again: a cube of plain trits has one form.

constexpr uint32_t CELL_ENTRIES = 256;

// The marks come first: a mark is read at nearly every step, and at the
// struct's start the mark below the top is read in one instruction from the
// depth's register; placed after the values, it took an adjusted index
// formed first.
struct SlotValues {
    uint32_t mark[STACK_MAX];  // gen while the value is known
    int64_t value[STACK_MAX];
    // Without this gap listed[k] would lie a multiple of 4 KiB past mark[k],
    // and put()'s read of listed[k] right after its store to mark[k] would
    // wait on that store as if they were one address (4K aliasing).
    char gap_[192];
    uint32_t listed[STACK_MAX];  // gen while the trits may lag behind the value
    int32_t lo = STACK_MAX;      // every listed slot lies in lo .. hi - 1
    int32_t hi = 0;
};
// listed[k] at least a cache line away from every 4 KiB multiple past mark[k].
static_assert((offsetof(SlotValues, listed) - offsetof(SlotValues, mark)) % 4096 >= 64 &&
                  (offsetof(SlotValues, listed) - offsetof(SlotValues, mark)) % 4096 <= 4096 - 64,
              "mark and listed of one slot 4 KiB apart: put() would wait on its own store");
struct CellValues {
    int64_t at[CELL_ENTRIES];  // the address of the cell held
    int64_t value[CELL_ENTRIES];
    uint32_t mark[CELL_ENTRIES];    // gen while the value is known
    uint32_t listed[CELL_ENTRIES];  // gen while the entry is in `dirty`
    uint32_t dirty[CELL_ENTRIES];
    uint32_t count;  // of `dirty`
    // gen while the entry's cell was stored since it took the entry, its
    // store looked at by cell_store_ahead: only a listed entry's.
    uint32_t looked[CELL_ENTRIES];
};
SlotValues slot_values;
CellValues cell_values;
// The last gen handed out. Gens come from one counter, so a slot gen and a
// cell gen never meet, and a nested run never trusts a mark of an outer one.
uint32_t last_gen = 2;
// Past this the marks are cleared and the count starts again; that is done
// only where no value is held (every one written out).
constexpr uint32_t GEN_LIMIT = 0xFFFFFFF0u;

// Pushes data cube i as the run loop does: a full stack refuses it.
inline void push_data(int32_t& d, int32_t i) {
    if (d < STACK_MAX) [[likely]]
        cube_copy(&stack[d++], &program[i]);
    else hot::with_sp(d, note_stack_overflow);
}

// A fresh gen; called with nothing held, or while gens are far from the limit.
uint32_t next_gen() {
    if (last_gen >= GEN_LIMIT) {
        // The marks would come round to values they already hold.
        std::memset(slot_values.mark, 0, sizeof slot_values.mark);
        std::memset(slot_values.listed, 0, sizeof slot_values.listed);
        std::memset(cell_values.mark, 0, sizeof cell_values.mark);
        std::memset(cell_values.listed, 0, sizeof cell_values.listed);
        std::memset(cell_values.looked, 0, sizeof cell_values.looked);
        last_gen = 2;
    }
    last_gen += 2;
    return last_gen;
}

// A TFloatValue in a slot's value word.
[[gnu::always_inline]] inline int64_t float_word(TFloatValue f) { return tfloat_word(f); }
[[gnu::always_inline]] inline TFloatValue word_float(int64_t w) { return tfloat_of_word(w); }

// An integer's 32-bit reading r as a float operand: promoted for ADD, SUB
// and MUL (Promote), taken as it is by DIV and the comparisons while the
// mantissa holds it.
template <bool Promote>
[[gnu::always_inline]] inline bool int_operand(int32_t r, TFloatValue* f) {
    if (Promote) {
        *f = tfloat_value_from_int(r);
        return true;
    }
    if (r < -TFLOAT_MANT_MAX || r > TFLOAT_MANT_MAX) return false;
    *f = {r, 0, 0, 0};
    return true;
}
// A value word held in binary (`held` 1 a TFloat, 0 an integer) as a float
// operand, with its 32-bit reading r.
template <bool Promote>
[[gnu::always_inline]] inline bool held_number(int64_t w, uint32_t held, TFloatValue* f, int32_t* r) {
    if (held == 1) {
        *f = word_float(w);
        *r = static_cast<int32_t>(tfloat_value_trits(*f));
        return true;
    }
    *r = static_cast<int32_t>(w);
    return int_operand<Promote>(*r, f);
}

// Writes out every listed slot value from slot `from` up and takes those
// slots off the list. Out of line, so the loop keeps its gens in registers.
[[gnu::noinline]] void write_out_slots(uint32_t gen, int32_t from) {
    SlotValues& sv = slot_values;
    for (int32_t k = from > sv.lo ? from : sv.lo; k < sv.hi; ++k) {
        if (sv.listed[k] != gen) continue;
        if (sv.mark[k] == gen) cube_from_value(&stack[k], sv.value[k]);
        else if (sv.mark[k] == gen + 1) tfloat_value_write(&stack[k], word_float(sv.value[k]));
        sv.listed[k] = 0;
        sv.mark[k] = 0;  // a value held stays listed
    }
    if (from < sv.hi) sv.hi = from;
    if (sv.hi <= sv.lo) {
        sv.lo = STACK_MAX;
        sv.hi = 0;
    }
}

// Writes out every listed cell value and empties the list.
[[gnu::noinline]] void write_out_cells(uint32_t cgen) {
    CellValues& cv = cell_values;
    for (uint32_t n = 0; n < cv.count; ++n) {
        const uint32_t e = cv.dirty[n];
        if (cv.mark[e] == cgen) cube_from_value(memory + cv.at[e], cv.value[e]);
        else if (cv.mark[e] == cgen + 1) tfloat_value_write(memory + cv.at[e], word_float(cv.value[e]));
        cv.listed[e] = 0;
        cv.looked[e] = 0;
    }
    cv.count = 0;
}

// A full stack refusing a push.
void refuse_push(int32_t&) { note_stack_overflow(); }

class FastLoop {
public:
    FastLoop() : gen_(next_gen()), cgen_(next_gen()) {}
    // The loop's values as gens gen and cgen left them, for code out of line.
    FastLoop(uint32_t gen, uint32_t cgen) : gen_(gen), cgen_(cgen) {}

    // ---- stack slots ----
    // A slot's index is 64-bit, as the loop's depth is: a slot at d - 1 is
    // then one address with the 1 in its displacement, where a 32-bit index
    // is adjusted and widened at every use.
    // An integer held in binary.
    [[gnu::always_inline]] bool known(int64_t k) const { return sv_.mark[k] == gen_; }
    // A TFloat held in binary; its bytes may lag behind.
    [[gnu::always_inline]] bool held_float(int64_t k) const { return sv_.mark[k] == gen_ + 1; }
    // Read field by field from the word in memory: rebuilding the fields
    // from a 64-bit register takes shifts at every float operand.
    [[gnu::always_inline]] TFloatValue float_value(int64_t k) const {
        TFloatValue f;
        std::memcpy(&f, &sv_.value[k], sizeof f);
        return f;
    }

    // The value of slot k when it is an integer cube of plain trits.
    [[gnu::always_inline]] bool int_at(int64_t k, int64_t* x) {
        if (known(k)) [[likely]] {
            *x = sv_.value[k];
            return true;
        }
        if (held_float(k)) return false;
        const Cube* c = &stack[k];
        if (cube_inline::cube_plain_value(c, x) && cube_detail::load_tags(c) == cube_detail::INT_TAGS) {
            put(k, *x);
            return true;
        }
        return false;
    }
    // The exact value of slot k's trits, whatever its tags, when they are
    // plain.
    [[gnu::always_inline]] bool plain_at(int64_t k, int64_t* x) const {
        if (known(k)) [[likely]] {
            *x = sv_.value[k];
            return true;
        }
        if (held_float(k)) {
            *x = tfloat_value_trits(float_value(k));
            return true;
        }
        return cube_inline::cube_plain_value(&stack[k], x);
    }
    // The 32-bit reading of slot k.
    [[gnu::always_inline]] int32_t reading(int64_t k) const {
        if (known(k)) [[likely]]
            return static_cast<int32_t>(sv_.value[k]);
        if (held_float(k)) return static_cast<int32_t>(tfloat_value_trits(float_value(k)));
        return cube_inline::cube_to_int(&stack[k]);
    }
    // The sign of slot k by its trits.
    [[gnu::always_inline]] int sign(int64_t k) const {
        int64_t x;
        if (known(k)) [[likely]]
            x = sv_.value[k];
        else if (held_float(k)) x = tfloat_value_trits(float_value(k));
        else return trit_sign(&stack[k]);
        return (x > 0) - (x < 0);
    }
    // Slot k becomes integer x; its trits are written when something reads them.
    [[gnu::always_inline]] void put(int64_t k, int64_t x) {
        sv_.value[k] = x;
        sv_.mark[k] = gen_;
        list(k);
    }
    // Slot k becomes TFloat f; its trits are written when something reads them.
    [[gnu::always_inline]] void put_float(int64_t k, TFloatValue f) {
        std::memcpy(&sv_.value[k], &f, sizeof f);
        mark_float(k);
    }
    // The same for a TFloat's word taken whole from a slot or a cell: as one
    // store, where the struct's copy may be taken apart field by field.
    [[gnu::always_inline]] void put_float_word(int64_t k, int64_t w) {
        sv_.value[k] = w;
        mark_float(k);
    }
    [[gnu::always_inline]] void mark_float(int64_t k) {
        sv_.mark[k] = gen_ + 1;
        list(k);
    }
    // Slot k listed for this gen. The listing itself is out of line: a slot
    // is listed once a gen, and the registers it would take are the step's.
    [[gnu::always_inline]] void list(int64_t k) {
        if (sv_.listed[k] != gen_) list_slot(gen_, k);
    }
    [[gnu::noinline]] static void list_slot(uint32_t gen, int32_t k) {
        SlotValues& sv = slot_values;
        sv.listed[k] = gen;
        if (k < sv.lo) sv.lo = k;
        if (k >= sv.hi) sv.hi = k + 1;
    }
    [[gnu::always_inline]] void put_bytes(int64_t k, const Cube* c) {
        cube_copy(&stack[k], c);
        sv_.mark[k] = 0;
    }
    // A data cube of the program worth x with the integer tags and plain
    // trits: those are the trits x writes out as, so only its value is
    // placed, and its bytes are written when something reads them (most
    // such constants are consumed by the step that pushes them).
    [[gnu::always_inline]] void put_int_cube(int64_t k, int64_t x) { put(k, x); }

    // What a slot holds, to be placed elsewhere: its mark less the gen (0
    // an integer, 1 a TFloat, anything else its bytes).
    struct Held {
        uint32_t held;
        int64_t x;
        Cube bytes;
    };
    [[gnu::always_inline]] Held take(int64_t k) const {
        Held h;
        h.held = sv_.mark[k] - gen_;
        if (h.held <= 1) h.x = sv_.value[k];
        else cube_copy(&h.bytes, &stack[k]);
        return h;
    }
    [[gnu::always_inline]] void place(int64_t k, const Held& h) {
        if (h.held == 0) put(k, h.x);
        else if (h.held == 1) put_float_word(k, h.x);
        else put_bytes(k, &h.bytes);
    }
    // The value of a known slot.
    [[gnu::always_inline]] int64_t value(int64_t k) const { return sv_.value[k]; }
    // A known slot becomes integer x: it is listed already.
    [[gnu::always_inline]] void set_known(int64_t k, int64_t x) { sv_.value[k] = x; }
    // The value of a slot read on its own, in a general register. Values of
    // neighbouring slots read together would be paired by the vectoriser
    // into one 16-byte load, which cannot take its bytes from the two 8-byte
    // stores that most often just wrote them, and waits for both to reach
    // the cache.
    [[gnu::always_inline]] int64_t value_alone(int64_t k) const {
        int64_t x = sv_.value[k];
        asm("" : "+r"(x));
        return x;
    }
    // Two known slots exchange their values.
    [[gnu::always_inline]] void swap_values(int64_t a, int64_t b) {
        const int64_t x = value_alone(a);
        set_known(a, value_alone(b));
        set_known(b, x);
    }
    // Two slots each held in binary, an integer or a TFloat, exchange their
    // values and kinds; both are listed already.
    [[gnu::always_inline]] bool held(int64_t k) const { return sv_.mark[k] - gen_ <= 1; }
    [[gnu::always_inline]] void swap_held(int64_t a, int64_t b) {
        swap_values(a, b);
        uint32_t m = sv_.mark[a];
        asm("" : "+r"(m));  // read on its own, as value_alone reads
        sv_.mark[a] = sv_.mark[b];
        sv_.mark[b] = m;
    }
    // Slot k's cube as its bytes read once written out.
    [[gnu::always_inline]] void cube_at(int64_t k, Cube* out) const {
        if (known(k)) cube_from_value(out, sv_.value[k]);
        else if (held_float(k)) tfloat_value_write(out, float_value(k));
        else cube_copy(out, &stack[k]);
    }
    [[gnu::always_inline]] void copy_slot(int64_t to, int64_t from) {
        if (known(from)) [[likely]]
            put(to, sv_.value[from]);
        else if (held_float(from)) put_float_word(to, sv_.value[from]);
        else put_bytes(to, &stack[from]);
    }

    // Slot k as an operand of a float ADD, SUB or MUL (Promote) or of DIV and
    // the comparisons: the value promoted_tfloat_value or float_operand_value
    // reads from its cube, whether the cube is float-typed, and its 32-bit
    // reading (ADD joins strings). False where the reader is.
    template <bool Promote>
    [[gnu::always_inline]] bool number_at(int64_t k, TFloatValue* f, bool* typed, int32_t* r) const {
        const uint32_t held = sv_.mark[k] - gen_;
        *typed = held == 1;
        if (held == 1) {
            *f = float_value(k);
            *r = static_cast<int32_t>(tfloat_value_trits(*f));
            return true;
        }
        if (held == 0) {
            *r = static_cast<int32_t>(sv_.value[k]);
            return int_operand<Promote>(*r, f);
        }
        const Cube* c = &stack[k];
        *r = cube_inline::cube_to_int(c);
        *typed = is_float_typed(c);
        if (*typed) {
            int64_t x;
            if (!cube_inline::cube_plain_value(c, &x)) return false;
            *f = tfloat_value_of_trits(x, c->layer, c->kind);
            return true;
        }
        return int_operand<Promote>(*r, f);
    }

    // ---- cells ----
    // Entries are found by a cell's address, so a step that finds its cell
    // held needs neither the cell's place in memory nor its range: only a
    // cell in memory takes an entry (any other address reads and writes the
    // handler's scratch cube, reported each time as mem_at reports it).
    [[gnu::always_inline]] static uint32_t entry_of(int64_t a) {
        return static_cast<uint32_t>((static_cast<uint64_t>(a) * 0x9E3779B97F4A7C15ull) >> 56) & (CELL_ENTRIES - 1);
    }
    // The value of cell a, of entry e, when it is held as an integer.
    [[gnu::always_inline]] bool held_int(uint32_t e, int64_t a, int64_t* x) const {
        if (cv_.at[e] == a && cv_.mark[e] == cgen_) [[likely]] {
            *x = cv_.value[e];
            return true;
        }
        return false;
    }
    // The value of cell a, at `cell` in memory and not held as an integer,
    // when it is an integer cube of plain trits: held from here on.
    [[gnu::always_inline]] bool cell_int_read(uint32_t e, int64_t a, const Cube* cell, int64_t* x) {
        // A TFloat held for the cell: its trits may lag behind.
        if (cv_.at[e] == a && cv_.mark[e] == cgen_ + 1) return false;
        if (!cube_inline::cube_plain_value(cell, x) || cube_detail::load_tags(cell) != cube_detail::INT_TAGS)
            return false;
        cell_holds(e, a, *x, 0);
        return true;
    }
    // Whether cell a is held as an integer in an entry (*e) marked
    // looked: one stored since it took the entry, its store looked at then.
    // It may be stored again by its value alone without a second look, as
    // nothing that could ask for one (a map reading its cells, new pages,
    // another watch) runs before the listed cells are written out, which
    // ends the mark.
    [[gnu::always_inline]] bool cell_looked_int(int64_t a, uint32_t* e) const {
        *e = entry_of(a);
        return cv_.at[*e] == a && cv_.mark[*e] == cgen_ && cv_.looked[*e] == cgen_;
    }
    // The same for a cell held as a TFloat.
    [[gnu::always_inline]] bool cell_looked_float(int64_t a, uint32_t* e) const {
        *e = entry_of(a);
        return cv_.at[*e] == a && cv_.mark[*e] == cgen_ + 1 && cv_.looked[*e] == cgen_;
    }
    [[gnu::always_inline]] int64_t cell_value(uint32_t e) const { return cv_.value[e]; }
    [[gnu::always_inline]] void set_cell_value(uint32_t e, int64_t x) { cv_.value[e] = x; }
    // Entry e's value (an integer, or a TFloat marked cgen_ + 1 as the slots
    // mark theirs) written into its cell as trits.
    [[gnu::always_inline]] void write_entry(uint32_t e) {
        if (cv_.mark[e] == cgen_) cube_from_value(memory + cv_.at[e], cv_.value[e]);
        else if (cv_.mark[e] == cgen_ + 1) tfloat_value_write(memory + cv_.at[e], word_float(cv_.value[e]));
    }
    // Cell a's bytes hold value word x (an integer when held is 0, a
    // TFloat when 1): known from here on. Another cell's value in the entry
    // gives way, written out first when listed.
    [[gnu::always_inline]] void cell_holds(uint32_t e, int64_t a, int64_t x, uint32_t held) {
        if (cv_.listed[e] == cgen_ && cv_.at[e] != a) write_entry(e);
        cv_.looked[e] = 0;
        cv_.at[e] = a;
        cv_.value[e] = x;
        cv_.mark[e] = cgen_ + held;
    }
    // Cell a, at `cell` in memory, becomes value word x (held as in
    // cell_holds), its store looked at already (cell_store_ahead); its trits
    // are written when something reads them.
    [[gnu::always_inline]] void cell_put(int64_t a, Cube* cell, int64_t x, uint32_t held) {
        const uint32_t e = entry_of(a);
        if (cv_.at[e] == a && cv_.mark[e] == cgen_ + held && cv_.listed[e] == cgen_) [[likely]] {
            // A cell stored again, as a loop's variable is, or stored after
            // it was read, as an array's element is.
            cv_.value[e] = x;
            cv_.looked[e] = cgen_;
            return;
        }
        if (cv_.listed[e] != cgen_) {
            cv_.listed[e] = cgen_;
            cv_.dirty[cv_.count++] = e;
        } else if (cv_.at[e] != a) {
            write_entry(e);
        }
        // The trits are written later, when another cell takes the entry or
        // the loop is left: the line is fetched for writing now, so a program
        // storing far apart (a stride through memory) does not wait for it
        // then. A cube may end in the next line.
        __builtin_prefetch(cell, 1, 3);
        __builtin_prefetch(reinterpret_cast<const char*>(cell) + sizeof(Cube) - 1, 1, 3);
        cv_.mark[e] = cgen_ + held;
        cv_.looked[e] = cgen_;
        cv_.at[e] = a;
        cv_.value[e] = x;
    }
    // Cell a was written behind the loop's back: its value is read again.
    [[gnu::always_inline]] void forget_cell(int64_t a) {
        const uint32_t e = entry_of(a);
        if (cv_.at[e] == a) cv_.mark[e] = 0;
    }
    // Slot k takes cell a's contents, the cell at `cell` in memory and not
    // held as an integer: an integer or a TFloat the form holds byte for
    // byte as its value (the cell's too, from here on), anything else as
    // bytes.
    [[gnu::always_inline]] void load_read(int64_t k, uint32_t e, int64_t a, const Cube* cell) {
        int64_t x;
        if (cell_int_read(e, a, cell, &x)) [[likely]] {
            put(k, x);
            return;
        }
        load_not_int(k, e, a, cell);
    }
    // The same for a cell found to hold no integer.
    [[gnu::always_inline]] void load_not_int(int64_t k, uint32_t e, int64_t a, const Cube* cell) {
        if (cv_.at[e] == a && cv_.mark[e] == cgen_ + 1) put_float_word(k, cv_.value[e]);
        else load_other(gen_, cgen_, k, a, cell);
    }
    // The rest of load_read. Out of line, so the loop keeps its gens in
    // registers and each step that loads stays small.
    [[gnu::noinline]] static void load_other(uint32_t gen, uint32_t cgen, int32_t k, int64_t a, const Cube* cell) {
        FastLoop w(gen, cgen);
        w.load_float_or_bytes(k, a, cell);
    }
    void load_float_or_bytes(int32_t k, int64_t a, const Cube* cell) {
        const uint32_t e = entry_of(a);
        TFloatValue f;
        if (cv_.at[e] == a && cv_.mark[e] == cgen_ + 1) {
            put_float_word(k, cv_.value[e]);
        } else if (tfloat_value_holds(cell, &f)) {
            cell_holds(e, a, float_word(f), 1);
            put_float(k, f);
        } else {
            put_bytes(k, cell);
        }
    }
    // A cell in memory, a at `cell`, takes slot k's contents.
    [[gnu::always_inline]] void store_from(int64_t a, Cube* cell, int64_t k) {
        cell_store_ahead(cell);
        if (known(k)) [[likely]]
            cell_put(a, cell, sv_.value[k], 0);
        else if (held_float(k)) cell_put(a, cell, sv_.value[k], 1);
        else {
            cube_copy(cell, &stack[k]);
            forget_cell(a);
        }
    }
    // A cube outside memory (the scratch cube) takes slot k's contents as
    // trits. Out of line: only a faulty program stores there.
    [[gnu::noinline]] static void store_outside(uint32_t gen, uint32_t cgen, Cube* cell, int32_t k) {
        const FastLoop w(gen, cgen);
        cell_store_ahead(cell);
        w.cube_at(k, cell);
    }

    // ---- leaving the loop's own code ----
    // Every listed value written out as trits.
    void write_out() {
        write_out_slots(gen_, 0);
        write_out_cells(cgen_);
    }
    // After code that may have read or written anything: every value
    // forgotten.
    void resume() {
        gen_ = next_gen();
        cgen_ = next_gen();
    }
    // Before an opcode that sees the slots from `from` up (and the cells
    // when `cells`): those written out. After it, at depth d, every slot it
    // may have written (from `from` up to d) forgotten, and the cells too
    // when it may have written them.
    void write_out_top(int32_t from, bool cells) {
        write_out_slots(gen_, from);
        if (cells) write_out_cells(cgen_);
    }
    // HASH_GET of map x and key y (slots k and k + 1) into slot k. The map's
    // cells are read where they lie, so the cells held are written out
    // first (a program may store into a map's cells); the look-up writes
    // none, so they stay known. Out of line, as the store below, so the
    // loop's own code stays small.
    [[gnu::noinline]] static void map_get_at(uint32_t gen, uint32_t cgen, int32_t k, int64_t x, int64_t y) {
        FastLoop w(gen, cgen);
        write_out_cells(cgen);
        map_cells_trusted = true;
        Cube* const cell = map_value_cell(static_cast<int32_t>(x), map_key_of_value(y));
        map_cells_trusted = false;
        if (cell == nullptr) w.put(k, -1);
        else if (cell >= memory && cell < memory + MEM_MAX)
            w.load_read(k, entry_of(cell - memory), cell - memory, cell);
        else w.put_bytes(k, cell);
    }
    void map_get(int32_t k, int64_t x, int64_t y) { map_get_at(gen_, cgen_, k, x, y); }
    // HASH_SET of map x, key y and slot k + 2's value: slot k the map, or
    // left as it is where x names no cell. The cells held are written out
    // first. True when the store wrote one slot's cells, which are
    // forgotten here; else it may have written any cell (a block added), and
    // the caller forgets them all.
    [[gnu::noinline]] static bool map_set_at(uint32_t gen, uint32_t cgen, int32_t k, int64_t x, int64_t y) {
        FastLoop w(gen, cgen);
        Cube value;
        w.cube_at(k + 2, &value);
        write_out_cells(cgen);
        map_cells_trusted = true;
        const Cube* const cells = memory;
        int64_t pair;
        const bool stored = (x == map_last_found.map && y == map_last_found.stored &&
                             map_store_found_again(static_cast<int32_t>(x), y, value, &pair)) ||
                            map_store_value(static_cast<int32_t>(x), map_key_of_value(y), value, &pair);
        map_cells_trusted = false;
        if (stored) w.put(k, static_cast<int32_t>(x));
        if (pair < 0 || memory != cells) return false;
        w.forget_cell(pair);
        w.forget_cell(pair - 1);
        return true;
    }
    bool map_set(int32_t k, int64_t x, int64_t y) { return map_set_at(gen_, cgen_, k, x, y); }
    // After code that may have written cells: the cells forgotten.
    void forget_cells() {
        if (last_gen >= GEN_LIMIT) [[unlikely]] {
            write_out();
            resume();
            return;
        }
        cgen_ = next_gen();
    }
    uint32_t gen() const { return gen_; }
    uint32_t cgen() const { return cgen_; }
    void resume_top(int32_t from, int32_t d, bool cells) {
        for (int32_t k = from; k < d; ++k) sv_.mark[k] = 0;
        if (!cells) return;
        if (last_gen >= GEN_LIMIT) [[unlikely]] {
            // A new count clears every mark: nothing may be held then.
            write_out();
            resume();
            return;
        }
        cgen_ = next_gen();
    }

private:
    SlotValues& sv_ = slot_values;
    CellValues& cv_ = cell_values;
    uint32_t gen_;   // of the slots
    uint32_t cgen_;  // of the cells
};

// ---- one helper per arithmetic rule, on known integer values ----------------

// Whether the loop may run opcode Op's rule now, holding values it has not
// written out: Op's row must let the rule run in place (operands only, no
// cell, no report), and a rule that makes strings runs only while the pool
// takes a string of up to `bytes` bytes without a collection.
template <int32_t Op>
[[gnu::always_inline]] inline bool in_place_now(int32_t bytes) {
    static_assert(opcode_runs_in_place(Op), "the row of an opcode the loop runs in place names more than operands");
    if constexpr (opcode_row(Op).makes_strings) return str_new_fits(bytes);
    else return true;
}

// The rules of vm/engine/int_rules.h under the names the steps below use; where
// one answers false the step takes the handler's byte rule instead.
inline bool add_values(int64_t x, int64_t y, int64_t* r) { return int_rule::add(x, y, r); }
// ADD of two integers where one names a live string: the handle of their
// texts joined, made here only while the pool takes it without a collection.
[[gnu::noinline]] bool join_values(int64_t x, int64_t y, int64_t* r) {
    if (!in_place_now<OP_ADD>(str_value::JOIN_MAX_BYTES)) return false;
    *r = str_value::join(static_cast<int32_t>(x), static_cast<int32_t>(y));
    return true;
}
// ADD's own step: the sum, or the join; the fused steps with ADD take the
// sum alone and leave a string to ADD's step or the handler.
inline bool add_or_join(int64_t x, int64_t y, int64_t* r) {
    if (int_rule::add(x, y, r)) [[likely]]
        return true;
    return join_values(x, y, r);
}
inline bool sub_values(int64_t x, int64_t y, int64_t* r) { return int_rule::sub(x, y, r); }
// ADD of a constant of the program, which names no string.
inline bool add_constant(int64_t x, int64_t y, int64_t* r) { return int_rule::add_number(x, y, r); }
inline bool mul_values(int64_t x, int64_t y, int64_t* r) { return int_rule::mul(x, y, r); }
inline bool div_values(int64_t x, int64_t y, int64_t* r) { return int_rule::div(x, y, r); }
inline bool mod_values(int64_t x, int64_t y, int64_t* r) { return int_rule::mod(x, y, r); }
// DIV and MOD by a constant of the program: the few divisors a program
// names are met again and again, so each one's reciprocal is kept, by a
// hash of the divisor, and the division is a multiplication.
struct DivisorEntry {
    int32_t divisor;  // 0 in an entry not yet taken (no divisor here is 0)
    uint64_t magic;
};
DivisorEntry divisor_entries[64];
[[gnu::always_inline]] inline uint64_t magic_of(int64_t y) {
    const int32_t b = static_cast<int32_t>(y);
    DivisorEntry& de = divisor_entries[(static_cast<uint32_t>(b) * 0x9E3779B1u) >> 26];
    if (de.divisor != b) [[unlikely]] {
        const uint32_t m = b < 0 ? 0u - static_cast<uint32_t>(b) : static_cast<uint32_t>(b);
        de.divisor = b;
        de.magic = m > 1 ? divisor_magic(m) : 0;  // 1 and -1 divide without it
    }
    return de.magic;
}
inline bool div_constant(int64_t x, int64_t y, int64_t* r) {
    return static_cast<int32_t>(y) != 0 && int_rule::div_by(x, y, magic_of(y), r);
}
inline bool mod_constant(int64_t x, int64_t y, int64_t* r) {
    return static_cast<int32_t>(y) != 0 && int_rule::mod_by(x, y, magic_of(y), r);
}
template <hot::Rel R>
inline bool compare_values(int64_t x, int64_t y, int64_t* r) {
    return int_rule::compare<R>(x, y, r);
}

// The compare an opcode names (EQ, NEQ, GT, LT, GTE or LTE), as
// compare_values makes it: one step serves the six, taking the answer from
// the order of the two readings rather than a branch per compare.
uint8_t order_mask(int32_t op) {
    // Bit order + 1 set where the compare holds for that order.
    auto mask = [](auto holds) { return static_cast<uint8_t>(holds(-1) | holds(0) << 1 | holds(1) << 2); };
    switch (op) {
        case OP_EQ: return mask([](int o) { return int_rule::holds<hot::Rel::EQ>(o, 0); });
        case OP_NEQ: return mask([](int o) { return int_rule::holds<hot::Rel::NEQ>(o, 0); });
        case OP_GT: return mask([](int o) { return int_rule::holds<hot::Rel::GT>(o, 0); });
        case OP_LT: return mask([](int o) { return int_rule::holds<hot::Rel::LT>(o, 0); });
        case OP_GTE: return mask([](int o) { return int_rule::holds<hot::Rel::GTE>(o, 0); });
        case OP_LTE: return mask([](int o) { return int_rule::holds<hot::Rel::LTE>(o, 0); });
        default: return 0;
    }
}
const auto kOrderMasks = [] {
    std::array<uint8_t, OP_LTE - OP_EQ + 1> t{};
    for (int32_t op = OP_EQ; op <= OP_LTE; ++op) t[static_cast<size_t>(op - OP_EQ)] = order_mask(op);
    return t;
}();
[[gnu::always_inline]] inline bool compare_by(int32_t op, int64_t x, int64_t y, int64_t* r) {
    const int32_t a = static_cast<int32_t>(x), b = static_cast<int32_t>(y);
    if (str_valid(a) && str_valid(b)) [[unlikely]]
        return false;
    *r = (kOrderMasks[static_cast<size_t>(op - OP_EQ)] >> ((a > b) - (a < b) + 1)) & 1 ? 1 : -1;
    return true;
}

// MIN (Side -1) and MAX (Side 1) of two integers, and CMP: their order is
// that of their trits.
template <int Side>
inline bool min_max_values(int64_t x, int64_t y, int64_t* r) {
    *r = int_rule::keeps_first<Side>(int_rule::order(x, y)) ? x : y;
    return true;
}
inline bool order_values(int64_t x, int64_t y, int64_t* r) {
    *r = int_rule::order(x, y);
    return true;
}

// ---- the float rules, on the two top slots ---------------------------------

// ADD, SUB, MUL and DIV of slots k and k + 1 when one is float-typed, as the
// float prologues of the handlers (vm/arith/arith.cpp) compute them in place: the
// answer in slot k. False where those take their other paths (strings, odd
// trit bytes, an integer past the mantissa in a quotient, a zero divisor).
enum class FloatOp { ADD, SUB, MUL, DIV };
// The rule on two float operands with their 32-bit readings ra and rb.
template <FloatOp Op>
[[gnu::always_inline]] inline bool float_rule(TFloatValue a, TFloatValue b, int32_t ra, int32_t rb, TFloatValue* out) {
    switch (Op) {
        case FloatOp::ADD:
            if (str_valid(ra) || str_valid(rb)) return false;  // those join
            *out = tfloat_value_add(a, b);
            return true;
        case FloatOp::SUB: *out = tfloat_value_sub(a, b); return true;
        case FloatOp::MUL: *out = tfloat_value_mul(a, b); return true;
        case FloatOp::DIV:
            if (b.mant == 0) return false;  // the handler's report
            *out = tfloat_value_div(a, b);
            return true;
    }
    return false;
}
template <FloatOp Op>
[[gnu::always_inline]] inline bool float_values(FastLoop& v, int32_t k) {
    constexpr bool promote = Op != FloatOp::DIV;
    TFloatValue a, b;
    bool ta, tb;
    int32_t ra, rb;
    if (!v.number_at<promote>(k, &a, &ta, &ra) || !v.number_at<promote>(k + 1, &b, &tb, &rb) || !(ta || tb) ||
        !float_rule<Op>(a, b, ra, rb, &a))
        return false;
    v.put_float(k, a);
    return true;
}
// An ordering comparison of slots k and k + 1 when one is float-typed and not
// both are live strings, as hot::compare_general makes it: the truth value
// in slot k.
template <hot::Rel R>
[[gnu::always_inline]] inline int64_t float_truth(TFloatValue a, TFloatValue b) {
    return int_rule::holds<R>(tfloat_value_compare(a, b), 0) ? 1 : -1;
}
template <hot::Rel R>
[[gnu::always_inline]] inline bool float_compare(FastLoop& v, int32_t k) {
    TFloatValue a, b;
    bool ta, tb;
    int32_t ra, rb;
    if (!v.number_at<false>(k, &a, &ta, &ra) || !v.number_at<false>(k + 1, &b, &tb, &rb) || !(ta || tb) ||
        (str_valid(ra) && str_valid(rb)))
        return false;
    v.put(k, float_truth<R>(a, b));
    return true;
}
// For the steps without a float rule.
[[gnu::always_inline]] inline bool no_float(FastLoop&, int32_t) { return false; }
// A float rule out of line, for the fused steps: their integer paths keep
// the loop's registers, which a float rule written out in each would crowd.
template <bool (*Rule)(FastLoop&, int32_t)>
[[gnu::noinline]] bool float_rule_at(uint32_t gen, uint32_t cgen, int32_t k) {
    FastLoop w(gen, cgen);
    return Rule(w, k);
}
template <bool (*Rule)(FastLoop&, int32_t)>
[[gnu::always_inline]] inline bool float_apart(FastLoop& v, int32_t k) {
    return float_rule_at<Rule>(v.gen(), v.cgen(), k);
}

// ---- the float rules on operands held in binary ---------------------------
//
// Where both operands are held in binary (each an integer or a TFloat, at
// least one a TFloat), the rule reads their value words and writes its
// answer's in a leaf function: it takes no register the loop keeps, so the
// call saves none, and it never reads a cube's bytes. Any other pair, and a
// pair the rule leaves (a string to join, a zero divisor), takes the general
// rule above, which answers the same for a held pair.

// No answer from a leaf. A sum of two zeros may have this word too (a zero
// whose kind byte is -128); the general rule then gives it again.
constexpr int64_t NO_ANSWER = INT64_MIN;
// The rule on value words wa and wb, held as HA and HB: the answer's word,
// or NO_ANSWER where the rule does not apply. One function for each way the
// two may be held, so none takes a branch on it.
//
// A TFloat operand is taken as its word and a sum passes an operand's word
// through where the rule leaves it as it is, so the leaf never takes the tag
// bytes apart and puts them together again.
template <bool Promote, uint32_t Held>
[[gnu::always_inline]] inline bool held_operand_word(int64_t w, int64_t* f, int32_t* r) {
    if (Held == 1) {
        *r = static_cast<int32_t>(tfloat_value_trits(word_float(w)));
        *f = w;
        return true;
    }
    TFloatValue v;
    *r = static_cast<int32_t>(w);
    if (!int_operand<Promote>(*r, &v)) return false;
    *f = float_word(v);
    return true;
}
template <FloatOp Op, uint32_t HA, uint32_t HB>
[[gnu::noinline]] int64_t float_held_words(int64_t wa, int64_t wb) {
    constexpr bool promote = Op != FloatOp::DIV;
    int64_t a, b;
    int32_t ra, rb;
    if (!held_operand_word<promote, HA>(wa, &a, &ra) || !held_operand_word<promote, HB>(wb, &b, &rb)) return NO_ANSWER;
    switch (Op) {
        case FloatOp::ADD:
            if (str_valid(ra) || str_valid(rb)) return NO_ANSWER;  // those join
            return tfloat_word_add(a, b);
        case FloatOp::SUB: return tfloat_word_sub(a, b);
        case FloatOp::MUL: return float_word(tfloat_value_mul(word_float(a), word_float(b)));
        case FloatOp::DIV:
            if (tfloat_word_mant(b) == 0) return NO_ANSWER;  // the handler's report
            return float_word(tfloat_value_div(word_float(a), word_float(b)));
    }
    return NO_ANSWER;
}
template <hot::Rel R, uint32_t HA, uint32_t HB>
[[gnu::noinline]] int64_t compare_held_words(int64_t wa, int64_t wb) {
    TFloatValue a, b;
    int32_t ra, rb;
    if (!held_number<false>(wa, HA, &a, &ra) || !held_number<false>(wb, HB, &b, &rb) ||
        (str_valid(ra) && str_valid(rb)))
        return NO_ANSWER;
    return float_truth<R>(a, b);
}
// By the two held kinds (ha + 2 hb, one of them a TFloat).
using HeldWords = int64_t (*)(int64_t, int64_t);
template <FloatOp Op>
constexpr HeldWords FLOAT_HELD_WORDS[4] = {nullptr, float_held_words<Op, 1, 0>, float_held_words<Op, 0, 1>,
                                           float_held_words<Op, 1, 1>};
template <hot::Rel R>
constexpr HeldWords COMPARE_HELD_WORDS[4] = {nullptr, compare_held_words<R, 1, 0>, compare_held_words<R, 0, 1>,
                                             compare_held_words<R, 1, 1>};
// How slots k and k + 1 are held: 1 when both in binary and one a TFloat.
[[gnu::always_inline]] inline uint32_t held_pair(const FastLoop& v, int32_t k, uint32_t* ha, uint32_t* hb) {
    *ha = slot_values.mark[k] - v.gen();
    *hb = slot_values.mark[k + 1] - v.gen();
    return *ha | *hb;
}
// A held pair's answer by the leaf of Table for their kinds, held as
// `answer` (1 a TFloat, 0 an integer) in slot k, which is listed already, as
// every held slot is; any other pair by the general rule.
template <const HeldWords* Table, uint32_t Answer, bool (*General)(FastLoop&, int32_t)>
[[gnu::always_inline]] inline bool held_rule(FastLoop& v, int32_t k) {
    uint32_t ha, hb;
    if (held_pair(v, k, &ha, &hb) == 1) [[likely]] {
        const int64_t w = Table[ha + 2 * hb](slot_values.value[k], slot_values.value[k + 1]);
        if (w != NO_ANSWER) [[likely]] {
            slot_values.value[k] = w;
            slot_values.mark[k] = v.gen() + Answer;
            return true;
        }
    }
    return float_apart<General>(v, k);
}
template <FloatOp Op>
[[gnu::always_inline]] inline bool float_held(FastLoop& v, int32_t k) {
    return held_rule<FLOAT_HELD_WORDS<Op>, 1, float_values<Op>>(v, k);
}
template <hot::Rel R>
[[gnu::always_inline]] inline bool compare_held(FastLoop& v, int32_t k) {
    return held_rule<COMPARE_HELD_WORDS<R>, 0, float_compare<R>>(v, k);
}

// A running total of TFloats: the top, slot k - 1, held in binary, and
// the cell of entry `at`, held as a TFloat and stored already
// (cell_looked_float): the cell loaded into slot k, their sum into slot
// k - 1 and back into the entry, as float_held and cell_put would leave
// them. False where float_held would take the general rule, which then
// runs as before (loading slot k again to the same effect). Out of line,
// so the integer total's path keeps its registers.
[[gnu::noinline]] bool float_total_at(uint32_t gen, int32_t k, uint32_t at) {
    SlotValues& sv = slot_values;
    const uint32_t ha = sv.mark[k - 1] - gen;
    if (ha > 1) return false;
    int64_t* const total = &cell_values.value[at];
    sv.value[k] = *total;
    sv.mark[k] = gen + 1;
    if (sv.listed[k] != gen) FastLoop::list_slot(gen, k);
    const int64_t w = FLOAT_HELD_WORDS<FloatOp::ADD>[ha + 2](sv.value[k - 1], *total);
    if (w == NO_ANSWER) return false;
    sv.value[k - 1] = w;
    sv.mark[k - 1] = gen + 1;
    *total = w;
    return true;
}

// The byte rules of the four memory slots, by slot.
void (*const kLoadSlot[4])(int32_t&) = {hot::op_load_slot<0>, hot::op_load_slot<1>, hot::op_load_slot<2>,
                                        hot::op_load_slot<3>};
void (*const kStoreSlot[4])(int32_t&) = {hot::op_store_slot<0>, hot::op_store_slot<1>, hot::op_store_slot<2>,
                                         hot::op_store_slot<3>};

// Whether the conditional jump of entry j is taken on a condition of this
// sign: by the jump cube's own opcode.
[[gnu::always_inline]] inline bool jump_taken(const PrecompEntry& j, int sign) {
    return int_rule::passes(hot::jump_when(j.opcode), sign);
}
// The same for the jump of a fused test, which is JMPIF or JMPIFN: one
// compare of the opcode rather than the walk through every kind of jump.
static_assert(hot::jump_when(OP_JMPIF) == int_rule::When::POSITIVE &&
                  hot::jump_when(OP_JMPIFN) == int_rule::When::NOT_POSITIVE,
              "the fused tests take the conditions of JMPIF and JMPIFN as they are");
[[gnu::always_inline]] inline bool test_taken(const PrecompEntry& j, int sign) {
    return j.opcode == OP_JMPIF ? int_rule::passes(int_rule::When::POSITIVE, sign)
                                : int_rule::passes(int_rule::When::NOT_POSITIVE, sign);
}
// The same on a condition's value: JMPIF jumps on a positive one, JMPIFN on
// any other.
[[gnu::always_inline]] inline bool test_taken_on(const PrecompEntry& j, int64_t x) {
    return (j.opcode == OP_JMPIF) == (x > 0);
}

// The byte of an entry holding its step.
constexpr size_t kStepByte = offsetof(PrecompEntry, step);
static_assert(sizeof(PrecompEntry::step) == 1, "a step is one byte");
[[gnu::always_inline]] inline uint8_t step_byte(const PrecompEntry* e) {
    uint8_t b;
    std::memcpy(&b, reinterpret_cast<const char*>(e) + kStepByte, 1);
    return b;
}

// Calls run_fast makes while it holds values that are not written out, and
// why each is safe: none reads a stack entry or a cell the loop holds.
// - hot::call_to, hot::ret_to: the return stack and the call frames (rpush's
//   message on a full return stack prints its depth only).
// - mem_at_slow, through cell_at, for an address outside memory: its message
//   prints the address; it may map or grow the memory, which the loop reads
//   again after it.
// - cell_store_ahead, in store_from: brings memory in ahead of stores, and
//   tells the map index that a cell it copied is about to change (by address).
// - str_valid, in ADD and the compares: the string pool's count.
// - the rules of STR_LEN, STR_GETC, STR_CMP, STR_FIND, STR_CONTAINS, TOINT
//   of a string, ADD of a string, STR_CAT, TOSTR and STR_SLICE
//   (str_value::length, char_at, compare, find, contains, integer, join,
//   cat, text, slice), through in_place_now: their rows say they read their
//   operands only, and a string is made without a collection (which would
//   read and renumber every entry and
//   cell); the early warning on the handle count prints counts only.
// - map_value_cell and map_store_value (HASH_GET, HASH_SET), after the cells
//   held are written out: the map's cells, the side index, the heap for a
//   new block (its message on a full heap prints the map's handle only).
// - tfloat_value_div_by_doubles and tfloat_value_compare_by_doubles, in the
//   float rules: functions of the two values they are given.
// - int_rule::warn_product_overflow: prints the two operands it is given.
// - hot::count_down on a counter the loop does not hold: that slot's bytes.
// - exec_opcode of an opcode with a row in vm/engine/opcode_touch.def, after what
//   the row names is written out (see `cold`).
// Everything else outside the loop (note_stack_overflow and its report, the
// byte rules, exec_opcode of any other opcode, the counted loop) runs after
// every value is written out.

// The values held between runs start over: a machine reset leaves no mark
// that a later run's gens could meet, and no divisor of an earlier program.
void reset_held_values() {
    std::memset(slot_values.value, 0, sizeof slot_values.value);
    std::memset(slot_values.mark, 0, sizeof slot_values.mark);
    std::memset(slot_values.listed, 0, sizeof slot_values.listed);
    slot_values.lo = STACK_MAX;
    slot_values.hi = 0;
    std::memset(&cell_values, 0, sizeof cell_values);
    last_gen = 2;
    std::memset(divisor_entries, 0, sizeof divisor_entries);
}
[[maybe_unused]] const bool reset_registered = (machine_reset_register(reset_held_values), true);

// The decode-cache loop with one dispatch per cube on its step: the opcodes
// of the step table run in place on binary values where their operands are
// integers, any other goes through exec_opcode. Only those others can switch the
// profile or the trace on, or stop the run, so the loop checks after them
// alone. The stack depth, pc and the step count live in registers here and
// are stored into sp, pc and total_ops_executed before any other code runs.
void run_fast() {
    // Code outside the loop may have written cells since the last run. From
    // here the loop moves the epoch after anything that may write cells but
    // the map opcodes, and vouches for the lookups in between.
    ++map_cells_epoch;
    const PrecompEntry* cache = precomp;
    const uint32_t len = static_cast<uint32_t>(prog_len);
    FastLoop v;
    int64_t d = sp;  // 64-bit, as FastLoop's slot indexes are
    // During a step, e is its entry (of its first cube, after a fused step
    // has taken more cubes: of its last), IP the index after that one.
    const PrecompEntry* e = cache;
#define IP (static_cast<int32_t>(e - cache) + 1)
    int32_t end_pc = 0;  // pc once the run is over
    uint64_t steps = total_ops_executed;

    // The program cube of an entry, from a copy of `program` that stores
    // through other pointers cannot change.
    const Cube* prog = program;
    auto cube_of = [&](const PrecompEntry* at) __attribute__((always_inline)) { return prog + (at - cache); };

    // The cell memory as mem_at reads it, in registers; code outside the
    // loop, and mem_at_slow, may map or grow it.
    Cube* mem = memory;
    int64_t mem_max = mem != nullptr ? MEM_MAX : 0;
    auto cell_at = [&](int64_t addr) __attribute__((always_inline)) {
        if (static_cast<uint64_t>(addr) < static_cast<uint64_t>(mem_max)) [[likely]]
            return mem + addr;
        Cube* const c = mem_at_slow(addr);
        mem = memory;
        mem_max = mem != nullptr ? MEM_MAX : 0;
        return c;
    };
    // The sum of x and constant c of the program (which names no string) in
    // *r, its 32-bit reading the address; false where x names a string (ADD
    // joins). A sum that lies in memory is its own 32-bit reading and needs
    // no wrap.
    auto address_at_sum = [&](int64_t x, int64_t c, int64_t * r) __attribute__((always_inline)) {
        if (str_valid(static_cast<int32_t>(x))) [[unlikely]]
            return false;
        const int64_t s = x + c;
        if (static_cast<uint64_t>(s) < static_cast<uint64_t>(mem_max)) [[likely]] {
            *r = s;
            return true;
        }
        *r = int_rule::sum(x, c);
        return true;
    };
    // Slot k takes cell a's contents: held, or read from memory; outside
    // memory the scratch cube's bytes (the address reported by cell_at).
    auto load_cell = [&](int64_t k, int64_t a) __attribute__((always_inline)) {
        const uint32_t at = FastLoop::entry_of(a);
        int64_t held;
        if (v.held_int(at, a, &held)) [[likely]] {
            v.put(k, held);
            return;
        }
        if (static_cast<uint64_t>(a) < static_cast<uint64_t>(mem_max)) [[likely]]
            v.load_read(k, at, a, mem + a);
        else v.put_bytes(k, cell_at(a));
    };
    // Cell a takes slot k's contents.
    auto store_cell = [&](int64_t a, int64_t k) __attribute__((always_inline)) {
        if (static_cast<uint64_t>(a) < static_cast<uint64_t>(mem_max)) [[likely]]
            v.store_from(a, mem + a, k);
        else FastLoop::store_outside(v.gen(), v.cgen(), cell_at(a), k);
    };

    // Out to code that may read anything and back (see the two lambdas below).
    // The registers stored for code outside the loop, and read back after it.
    auto store_registers = [&]() __attribute__((always_inline)) {
        sp = d;
        pc = IP;
        total_ops_executed = steps;
    };
    auto load_registers = [&]() __attribute__((always_inline)) {
        d = sp;
        steps = total_ops_executed;
        prog = program;
        mem = memory;
        mem_max = mem != nullptr ? MEM_MAX : 0;
    };
    // Out to code that may read anything and back: every value written out
    // before, every value forgotten after.
    auto leave = [&]() __attribute__((always_inline)) {
        v.write_out();
        store_registers();
    };
    auto back = [&]() __attribute__((always_inline)) {
        v.resume();
        load_registers();
    };
    // The handler's byte rule, for operands the step does not take in binary
    // (not plain integers, a missing operand, a full stack): `slow` on the
    // stack's bytes.
    void (*slow)(int32_t&) = nullptr;

    // One label per step; each step ends by dispatching the next itself, so
    // every step's jump learns its own successors.
    static const void* const kStepLabels[] = {
#define VANTEL_STEP_LABEL(name) &&L_##name,
        VANTEL_RUN_STEPS(VANTEL_STEP_LABEL)
#undef VANTEL_STEP_LABEL
    };
    static_assert(sizeof kStepLabels / sizeof kStepLabels[0] == STEP_COUNT, "one label per step");
    // The same by the byte that holds an entry's step: no byte is left
    // without a label.
    static const void* by_byte[256];
    if (by_byte[0] == nullptr) {
        for (unsigned b = 0; b < 256; ++b) by_byte[b] = b < STEP_COUNT ? kStepLabels[b] : &&L_STEP_SKIP;
    }
    // The own step of each compare, by its opcode less OP_EQ.
    static const void* const compare_steps[] = {
        &&L_STEP_EQ,   &&L_STEP_NEQ,  &&L_STEP_GT,   &&L_STEP_LT,   &&L_STEP_COLD, &&L_STEP_COLD, &&L_STEP_COLD,
        &&L_STEP_COLD, &&L_STEP_COLD, &&L_STEP_COLD, &&L_STEP_COLD, &&L_STEP_GTE,  &&L_STEP_LTE};
    static_assert(
        OP_NEQ - OP_EQ == 1 && OP_GT - OP_EQ == 2 && OP_LT - OP_EQ == 3 && OP_GTE - OP_EQ == 11 && OP_LTE - OP_EQ == 12,
        "the compares' opcodes where the table has them");
    int64_t x, y, r;
    // Running on in order ends at the entry past the last cube, whose step
    // is STEP_END; any other way to a new pc (a jump, a call, a return,
    // code outside the loop) checks it with JUMPED.
#define NEXT_STEP                    \
    do {                             \
        ++e;                         \
        ++steps;                     \
        goto* by_byte[step_byte(e)]; \
    } while (0)
#define GOTO_PC(to)                              \
    do {                                         \
        const int32_t to_ = (to);                \
        if (static_cast<uint32_t>(to_) >= len) { \
            end_pc = to_;                        \
            goto done;                           \
        }                                        \
        e = cache + to_;                         \
        ++steps;                                 \
        goto* by_byte[step_byte(e)];             \
    } while (0)

    GOTO_PC(pc);
    {
// Of the cubes a fused step takes (its row's width), the first n ran: e and
// the step count move to the last of them. After all of them ran the next
// step follows with NEXT_STEP.
#define RAN(n)          \
    do {                \
        e += (n)-1;     \
        steps += (n)-1; \
    } while (0)
#define RAN_ALL(STEP) RAN(step_width(STEP))
// A fused step that ends with a jump taken: every cube of it counted.
#define JUMP_AFTER(STEP, to)           \
    do {                               \
        steps += step_width(STEP) - 1; \
        GOTO_PC(to);                   \
    } while (0)
    L_STEP_SKIP:
    L_STEP_NOP:
        NEXT_STEP;
    L_STEP_END:
        // Not a step: the run stops with pc at the end.
        --steps;
        end_pc = static_cast<int32_t>(len);
        goto done;
    L_STEP_COLD:
        goto cold;
    L_STEP_DATA:
        if (d < STACK_MAX) [[likely]] {
            v.put_bytes(d++, cube_of(e));
            NEXT_STEP;
        }
        slow = refuse_push;
        goto bytes_op;
    L_STEP_DATA_INT:
    data_int_alone:
        if (d < STACK_MAX) [[likely]] {
            v.put_int_cube(d++, e->value);
            NEXT_STEP;
        }
        slow = refuse_push;
        goto bytes_op;
// The instructions a cell (LOAD) or an entry deeper in the stack (PICK) is
// the second operand of, each with its rule on the two values: one list for
// both families of fused steps.
// One row a line, laid out by hand.
// clang-format off
#define VANTEL_OPERAND_RULES(X)                                                        \
    X(ADD, add_values, float_held<FloatOp::ADD>)                                     \
    X(SUB, sub_values, float_held<FloatOp::SUB>)                                     \
    X(MUL, mul_values, float_held<FloatOp::MUL>)                                     \
    X(DIV, div_values, float_held<FloatOp::DIV>)                                     \
    X(MOD, mod_values, no_float)                                                       \
    X(EQ, compare_values<hot::Rel::EQ>, compare_held<hot::Rel::EQ>)                   \
    X(NEQ, compare_values<hot::Rel::NEQ>, compare_held<hot::Rel::NEQ>)                \
    X(GT, compare_values<hot::Rel::GT>, compare_held<hot::Rel::GT>)                   \
    X(LT, compare_values<hot::Rel::LT>, compare_held<hot::Rel::LT>)                   \
    X(GTE, compare_values<hot::Rel::GTE>, compare_held<hot::Rel::GTE>)                \
    X(LTE, compare_values<hot::Rel::LTE>, compare_held<hot::Rel::LTE>)
// clang-format on
// A cell (LOAD) or an entry deeper in the stack (PICK) as the second
// operand of the instruction after it: FETCH, when GUARD holds, puts the
// operand in the slot above the top, where it stays as the LOAD or PICK left
// it, and the rule takes the top and the operand. Another kind of operand:
// the LOAD or PICK alone (ALONE), the instruction on its own. Where one of
// the two is a TFloat, FLOAT, the float rule the instruction's own step would
// take next, runs here.
#define VANTEL_OPERAND_STEP(STEP, RULE, FLOAT, GUARD, FETCH, ALONE)                    \
    L_##STEP : if (GUARD) [[likely]] {                                                 \
        FETCH;                                                                         \
        if (v.known(d) && v.int_at(d - 1, &x) && RULE(x, v.value(d), &r)) [[likely]] { \
            v.set_known(d - 1, r);                                                     \
            RAN_ALL(STEP);                                                             \
            NEXT_STEP;                                                                 \
        }                                                                              \
        if (FLOAT(v, d - 1)) {                                                         \
            RAN_ALL(STEP);                                                             \
            NEXT_STEP;                                                                 \
        }                                                                              \
        ++d;                                                                           \
        RAN(2);                                                                        \
        NEXT_STEP;                                                                     \
    }                                                                                  \
    goto ALONE;
// The cell at a constant address.
#define VANTEL_LOAD_OPERAND_STEP(NAME, RULE, FLOAT)                                                         \
    VANTEL_OPERAND_STEP(STEP_DATA_LOAD_##NAME, RULE, FLOAT, d > 0 && d < STACK_MAX, load_cell(d, e->value), \
                        data_load_alone)
        VANTEL_OPERAND_RULES(VANTEL_LOAD_OPERAND_STEP)
#undef VANTEL_LOAD_OPERAND_STEP
    L_STEP_DATA_LOAD_ADD_STORE:
        // The sum of the top and a cell stored into a cell, of integers or
        // with a TFloat; another kind of operand: the LOAD alone, or the LOAD
        // and then the ADD's own step, as the fused LOAD and ADD leave it.
        if (d > 0 && d < STACK_MAX) [[likely]] {
            uint32_t at;
            // Most often the sum goes back to the cell it was taken from (a
            // running total), stored already since the cells were last
            // written out: its entry takes the sum as cell_put would.
            if (e[3].value == e->value && v.cell_looked_int(e->value, &at)) [[likely]] {
                // Values of this path alone, kept in registers.
                const int64_t held = v.cell_value(at);
                int64_t top, sum;
                if (v.int_at(d - 1, &top) && add_values(top, held, &sum)) [[likely]] {
                    v.put(d, held);
                    v.set_known(d - 1, sum);
                    v.set_cell_value(at, sum);
                    --d;
                    RAN_ALL(STEP_DATA_LOAD_ADD_STORE);
                    NEXT_STEP;
                }
            } else if (e[3].value == e->value && v.cell_looked_float(e->value, &at) && float_total_at(v.gen(), d, at)) {
                // The same for a running total of TFloats.
                --d;
                RAN_ALL(STEP_DATA_LOAD_ADD_STORE);
                NEXT_STEP;
            }
            load_cell(d, e->value);
            if (v.known(d) && v.int_at(d - 1, &x) && add_values(x, v.value(d), &r)) [[likely]] {
                v.set_known(d - 1, r);
                store_cell(e[3].value, --d);
                RAN_ALL(STEP_DATA_LOAD_ADD_STORE);
                NEXT_STEP;
            }
            if (float_held<FloatOp::ADD>(v, d - 1)) {
                store_cell(e[3].value, --d);
                RAN_ALL(STEP_DATA_LOAD_ADD_STORE);
                NEXT_STEP;
            }
            ++d;
            RAN(2);
            NEXT_STEP;
        }
        goto data_load_alone;
    L_STEP_DATA_LOAD:
    data_load_alone:
        if (d < STACK_MAX) [[likely]] {
            load_cell(d++, e->value);
            RAN(2);
            NEXT_STEP;
        }
        // The cell is looked up (an address out of range is
        // reported), then the push is refused and reported before
        // the LOAD counts.
        leave();
        mem_at(e->value);
        note_stack_overflow();
        pc = IP + 1;
        total_ops_executed = ++steps;
        back();
        GOTO_PC(pc);
    L_STEP_DATA_STORE:
        if (d > 0) {
            store_cell(e->value, --d);
            RAN_ALL(STEP_DATA_STORE);
        } else {
            v.put_bytes(d++, cube_of(e));
        }
        NEXT_STEP;
    L_STEP_DATA_JMP:
        // The target, a small integer as a label is, is left in the slot
        // above, as the push leaves it (so in the steps below).
        if (d < STACK_MAX) [[likely]] {
            v.put_int_cube(d, e->value);
            JUMP_AFTER(STEP_DATA_JMP, e->value);
        }
        slow = hot::op_jmp;
        goto data_op;
    L_STEP_DATA_JMPIF:
    L_STEP_DATA_JMPIFN:
        if (d < STACK_MAX) [[likely]] {
            v.put_int_cube(d, e->value);
            const int s = d > 0 ? v.sign(--d) : 0;
            if (test_taken(e[1], s)) JUMP_AFTER(STEP_DATA_JMPIF, e->value);
            RAN_ALL(STEP_DATA_JMPIF);
            NEXT_STEP;
        }
        slow = e[1].opcode == OP_JMPIF ? hot::op_jump_if<OP_JMPIF> : hot::op_jump_if<OP_JMPIFN>;
        goto data_op;
    L_STEP_DATA_CALL:
        if (d < STACK_MAX) [[likely]] {
            v.put_int_cube(d, e->value);
            int32_t at = IP + step_width(STEP_DATA_CALL) - 1;
            hot::call_to(at, e->value);
            JUMP_AFTER(STEP_DATA_CALL, at);
        }
        slow = hot::op_call;
        goto data_op;
// An entry deeper in the stack; a constant that names no entry: the PICK
// alone.
#define VANTEL_PICK_OPERAND_STEP(NAME, RULE, FLOAT)                                                                  \
    VANTEL_OPERAND_STEP(STEP_DATA_PICK_##NAME, RULE, FLOAT, d > 0 && d < STACK_MAX && e->value >= 0 && e->value < d, \
                        v.copy_slot(d, d - 1 - e->value), data_pick_alone)
        VANTEL_OPERAND_RULES(VANTEL_PICK_OPERAND_STEP)
#undef VANTEL_PICK_OPERAND_STEP
#undef VANTEL_OPERAND_STEP
#undef VANTEL_OPERAND_RULES
    L_STEP_DATA_PICK:
    data_pick_alone:
        // The copy lands where the constant was pushed; a constant
        // that names no entry stays above the top, as the push left it.
        if (d < STACK_MAX) [[likely]] {
            if (e->value >= 0 && e->value < d) {
                v.copy_slot(d, d - 1 - e->value);
                ++d;
            } else {
                v.put_bytes(d, cube_of(e));
            }
            RAN_ALL(STEP_DATA_PICK);
            NEXT_STEP;
        }
        slow = hot::op_pick;
        goto data_op;
// A rule of the top and a constant, the constant left in the slot above;
// on a TFloat top, FLOAT, the float rule of the instruction's own step.
// Another kind of top (a string), or a divisor 0: the push alone, and the
// instruction as its own step.
#define VANTEL_DATA_VALUE_STEP(STEP, RULE, FLOAT)                                                       \
    L_##STEP : if (d > 0 && d < STACK_MAX && v.int_at(d - 1, &x) && RULE(x, e->value, &r)) [[likely]] { \
        v.put_int_cube(d, e->value);                                                                    \
        v.set_known(d - 1, r);                                                                          \
        RAN_ALL(STEP);                                                                                  \
        NEXT_STEP;                                                                                      \
    }                                                                                                   \
    if (d > 0 && d < STACK_MAX) {                                                                       \
        v.put_int_cube(d, e->value);                                                                    \
        if (FLOAT(v, d - 1)) {                                                                          \
            RAN_ALL(STEP);                                                                              \
            NEXT_STEP;                                                                                  \
        }                                                                                               \
    }                                                                                                   \
    goto data_int_alone;
        VANTEL_DATA_VALUE_STEP(STEP_DATA_ADD, add_constant, float_held<FloatOp::ADD>)
        VANTEL_DATA_VALUE_STEP(STEP_DATA_SUB, sub_values, float_held<FloatOp::SUB>)
        VANTEL_DATA_VALUE_STEP(STEP_DATA_MUL, mul_values, float_held<FloatOp::MUL>)
        VANTEL_DATA_VALUE_STEP(STEP_DATA_DIV, div_constant, float_held<FloatOp::DIV>)
        VANTEL_DATA_VALUE_STEP(STEP_DATA_MOD, mod_constant, no_float)
#undef VANTEL_DATA_VALUE_STEP
    L_STEP_DATA_ADD_LOAD:
        // The address left in the top's slot is loaded over at once.
        if (d > 0 && d < STACK_MAX && v.int_at(d - 1, &x) && address_at_sum(x, e->value, &r)) [[likely]] {
            v.put_int_cube(d, e->value);
            load_cell(d - 1, static_cast<int32_t>(r));
            RAN_ALL(STEP_DATA_ADD_LOAD);
            NEXT_STEP;
        }
        slow = hot::op_add;
        goto data_op;
    L_STEP_DATA_ADD_STORE:
        if (d >= 2 && d < STACK_MAX && v.int_at(d - 1, &x) && address_at_sum(x, e->value, &r)) [[likely]] {
            v.put_int_cube(d, e->value);
            v.set_known(d - 1, r);
            store_cell(static_cast<int32_t>(r), d - 2);
            d -= 2;
            RAN_ALL(STEP_DATA_ADD_STORE);
            NEXT_STEP;
        }
        slow = hot::op_add;
        goto data_op;
// A compare with a constant; in its _TEST row a target and a conditional
// jump after it run with it: the target cube lands in the slot the constant
// had and the answer is popped. Another kind of top: the push alone.
#define VANTEL_DATA_COMPARE_STEP(STEP, REL)                                                                        \
    L_##STEP : if (d > 0 && d < STACK_MAX && v.int_at(d - 1, &x) && compare_values<REL>(x, e->value, &r)) {        \
        v.set_known(d - 1, r);                                                                                     \
        v.put_int_cube(d, e->value);                                                                               \
        RAN_ALL(STEP);                                                                                             \
        NEXT_STEP;                                                                                                 \
    }                                                                                                              \
    goto data_int_alone;                                                                                           \
    L_##STEP##_TEST : if (d > 0 && d < STACK_MAX && v.int_at(d - 1, &x) && compare_values<REL>(x, e->value, &r)) { \
        v.set_known(d - 1, r);                                                                                     \
        v.put_int_cube(d, e[2].value);                                                                             \
        --d;                                                                                                       \
        if (test_taken_on(e[3], r)) JUMP_AFTER(STEP##_TEST, e[2].value);                                           \
        RAN_ALL(STEP##_TEST);                                                                                      \
        NEXT_STEP;                                                                                                 \
    }                                                                                                              \
    goto data_int_alone;
// DUP, then the compare with a constant and the jump: the answer lands in
// the copy's slot and the target above it, as the five steps leave them.
// Near the top of the stack, or on another kind of top, the DUP runs alone.
#define VANTEL_DUP_COMPARE_STEP(STEP, REL)                                                                        \
    L_##STEP : if (d > 0 && d + 1 < STACK_MAX && v.int_at(d - 1, &x) && compare_values<REL>(x, e[1].value, &r)) { \
        v.put(d, r);                                                                                              \
        v.put_int_cube(d + 1, e[3].value);                                                                        \
        if (test_taken_on(e[4], r)) JUMP_AFTER(STEP, e[3].value);                                                 \
        RAN_ALL(STEP);                                                                                            \
        NEXT_STEP;                                                                                                \
    }                                                                                                             \
    goto dup_alone;
        VANTEL_DUP_COMPARE_STEP(STEP_DUP_EQ_TEST, hot::Rel::EQ)
        VANTEL_DUP_COMPARE_STEP(STEP_DUP_NEQ_TEST, hot::Rel::NEQ)
        VANTEL_DUP_COMPARE_STEP(STEP_DUP_GT_TEST, hot::Rel::GT)
        VANTEL_DUP_COMPARE_STEP(STEP_DUP_LT_TEST, hot::Rel::LT)
        VANTEL_DUP_COMPARE_STEP(STEP_DUP_GTE_TEST, hot::Rel::GTE)
        VANTEL_DUP_COMPARE_STEP(STEP_DUP_LTE_TEST, hot::Rel::LTE)
#undef VANTEL_DUP_COMPARE_STEP
        VANTEL_DATA_COMPARE_STEP(STEP_DATA_EQ, hot::Rel::EQ)
        VANTEL_DATA_COMPARE_STEP(STEP_DATA_NEQ, hot::Rel::NEQ)
        VANTEL_DATA_COMPARE_STEP(STEP_DATA_GT, hot::Rel::GT)
        VANTEL_DATA_COMPARE_STEP(STEP_DATA_LT, hot::Rel::LT)
        VANTEL_DATA_COMPARE_STEP(STEP_DATA_GTE, hot::Rel::GTE)
        VANTEL_DATA_COMPARE_STEP(STEP_DATA_LTE, hot::Rel::LTE)
#undef VANTEL_DATA_COMPARE_STEP
    L_STEP_POP:
        if (d > 0) --d;  // an empty stack stays empty
        NEXT_STEP;
    L_STEP_DUP:
    dup_alone:
        if (d > 0 && d < STACK_MAX) [[likely]] {
            v.copy_slot(d, d - 1);
            ++d;
            NEXT_STEP;
        }
        slow = hot::op_dup;
        goto bytes_op;
    L_STEP_DUP_TEST:
        if (d > 0 && d + 1 < STACK_MAX) [[likely]] {
            // The test of the top, with the copy and the target left
            // above it.
            v.copy_slot(d, d - 1);
            v.put_int_cube(d + 1, e[1].value);
            if (test_taken(e[2], v.sign(d - 1))) JUMP_AFTER(STEP_DUP_TEST, e[1].value);
            RAN_ALL(STEP_DUP_TEST);
            NEXT_STEP;
        }
        // Near the top of the stack the three run one by one.
        goto dup_alone;
    L_STEP_SWAP:
    swap_alone:
        if (d >= 2 && v.known(d - 1) && v.known(d - 2)) [[likely]] {
            v.swap_values(d - 1, d - 2);
            NEXT_STEP;
        }
        if (d >= 2 && v.held(d - 1) && v.held(d - 2)) {
            v.swap_held(d - 1, d - 2);
            NEXT_STEP;
        }
        if (d >= 2) {
            const FastLoop::Held top = v.take(d - 1);
            v.copy_slot(d - 1, d - 2);
            v.place(d - 2, top);
            NEXT_STEP;
        }
        slow = hot::op_swap;
        goto bytes_op;
    L_STEP_OVER:
        if (d >= 2 && d < STACK_MAX) [[likely]] {
            v.copy_slot(d, d - 2);
            ++d;
            NEXT_STEP;
        }
        slow = hot::op_over;
        goto bytes_op;
    L_STEP_OVER_ADD:
        if (d >= 2 && d < STACK_MAX) [[likely]] {
            v.copy_slot(d, d - 2);
            // The second entry added to the top, its copy left above
            // as OVER leaves it.
            if (v.known(d) && v.int_at(d - 1, &y) && add_values(y, v.value(d), &r)) {
                v.set_known(d - 1, r);
                RAN_ALL(STEP_OVER_ADD);
                NEXT_STEP;
            }
            ++d;
            NEXT_STEP;
        }
        slow = hot::op_over;
        goto bytes_op;
    L_STEP_ROT:
        if (d >= 3 && v.known(d - 1) && v.known(d - 2) && v.known(d - 3)) [[likely]] {
            // Three integers in binary: only their values move.
            x = v.value_alone(d - 3);
            v.set_known(d - 3, v.value_alone(d - 2));
            v.set_known(d - 2, v.value_alone(d - 1));
            v.set_known(d - 1, x);
            NEXT_STEP;
        }
        if (d >= 3) {
            const FastLoop::Held third = v.take(d - 3);
            v.copy_slot(d - 3, d - 2);
            v.copy_slot(d - 2, d - 1);
            v.place(d - 1, third);
            NEXT_STEP;
        }
        slow = hot::op_rot;
        goto bytes_op;
    L_STEP_NIP:
        if (d >= 2) [[likely]] {
            v.copy_slot(d - 2, d - 1);
            --d;
            NEXT_STEP;
        }
        slow = hot::op_nip;
        goto bytes_op;
    L_STEP_PICK:
        // The copy lands where n was popped from; an n that names no
        // entry stays above the top.
        if (d > 0) [[likely]] {
            const int32_t n = v.reading(--d);
            if (n >= 0 && n < d) {
                v.copy_slot(d, d - 1 - n);
                ++d;
            }
        }
        NEXT_STEP;
    L_STEP_DUP2:
        if (d >= 2 && d + 2 <= STACK_MAX) [[likely]] {
            v.copy_slot(d, d - 2);
            v.copy_slot(d + 1, d - 1);
            d += 2;
            NEXT_STEP;
        }
        if (d < 2) NEXT_STEP;  // no pair: nothing happens
        slow = hot::op_dup2;
        goto bytes_op;
    L_STEP_DEPTH:
        if (d < STACK_MAX) [[likely]] {
            v.put(d, d);
            ++d;
            NEXT_STEP;
        }
        slow = hot::op_depth;
        goto bytes_op;
    L_STEP_CLEAR:
        d = 0;
        NEXT_STEP;
    L_STEP_LOAD_SLOT:
        if (d < STACK_MAX) [[likely]] {
            load_cell(d, e->opcode - OP_LOAD_SLOT0);
            ++d;
            NEXT_STEP;
        }
        slow = kLoadSlot[e->opcode - OP_LOAD_SLOT0];
        goto bytes_op;
    L_STEP_STORE_SLOT:
        if (d > 0) [[likely]] {
            store_cell(e->opcode - OP_STORE_SLOT0, d - 1);
            --d;
            NEXT_STEP;
        }
        slow = kStoreSlot[e->opcode - OP_STORE_SLOT0];
        goto bytes_op;
    L_STEP_LOAD:
        if (d > 0) [[likely]] {
            load_cell(d - 1, v.reading(d - 1));
            NEXT_STEP;
        }
        slow = hot::op_load;
        goto bytes_op;
    L_STEP_STORE:
        if (d >= 2) [[likely]] {
            store_cell(v.reading(d - 1), d - 2);
            d -= 2;
            NEXT_STEP;
        }
        slow = hot::op_store;
        goto bytes_op;
    L_STEP_DEC_DUP_TEST:
        // The counter taken down, copied and tested, the copy's answer
        // popped and the target (a small integer, as a label is) left above
        // it; near the top of the stack, or on a counter that is no integer
        // of plain trits, the DEC runs alone.
        if (d > 0 && d + 1 < STACK_MAX && v.int_at(d - 1, &x)) [[likely]] {
            x = int_rule::step(x, -1);
            v.set_known(d - 1, x);
            v.put(d, x);
            v.put_int_cube(d + 1, e[2].value);
            if (test_taken_on(e[3], x)) JUMP_AFTER(STEP_DEC_DUP_TEST, e[2].value);
            RAN_ALL(STEP_DEC_DUP_TEST);
            NEXT_STEP;
        }
        goto step_alone;
    L_STEP_INC:
    L_STEP_DEC:
    step_alone : {
        // INC and DEC take any cube of plain trits, whatever its tags. By the
        // opcode: a fused step starting with either comes here too.
        const bool inc = e->opcode == OP_INC;
        if (d > 0 && v.plain_at(d - 1, &x)) [[likely]] {
            v.put(d - 1, int_rule::step(x, inc ? 1 : -1));
            NEXT_STEP;
        }
        slow = inc ? hot::op_step<1> : hot::op_step<-1>;
        goto bytes_op;
    }
// A rule of the two top values, the answer in the lower slot: on two
// integers, or by FLOAT when one is a float.
#define VANTEL_PAIR_STEP(STEP, RULE, FLOAT, OP)                                                         \
    L_##STEP : if (d >= 2 && v.int_at(d - 2, &x) && v.int_at(d - 1, &y) && RULE(x, y, &r)) [[likely]] { \
        v.set_known(d - 2, r);                                                                          \
        --d;                                                                                            \
        NEXT_STEP;                                                                                      \
    }                                                                                                   \
    if (d >= 2 && FLOAT(v, d - 2)) {                                                                    \
        --d;                                                                                            \
        NEXT_STEP;                                                                                      \
    }                                                                                                   \
    slow = OP;                                                                                          \
    goto bytes_op;
        VANTEL_PAIR_STEP(STEP_ADD, add_or_join, float_held<FloatOp::ADD>, hot::op_add)
        VANTEL_PAIR_STEP(STEP_SUB, sub_values, float_held<FloatOp::SUB>, hot::op_sub)
        VANTEL_PAIR_STEP(STEP_MUL, mul_values, float_held<FloatOp::MUL>, hot::op_mul)
        VANTEL_PAIR_STEP(STEP_DIV, div_values, float_held<FloatOp::DIV>, hot::op_div)
        VANTEL_PAIR_STEP(STEP_MOD, mod_values, no_float, hot::op_mod)
        VANTEL_PAIR_STEP(STEP_MIN, min_max_values<-1>, no_float, hot::op_min_max<-1>)
        VANTEL_PAIR_STEP(STEP_MAX, min_max_values<1>, no_float, hot::op_min_max<1>)
        VANTEL_PAIR_STEP(STEP_TRIT_ADD, int_rule::trit_sum, no_float, hot::op_trit_add)
        VANTEL_PAIR_STEP(STEP_TRIT_MUL, int_rule::trit_product, no_float, hot::op_trit_mul)
        VANTEL_PAIR_STEP(STEP_CMP, order_values, no_float, hot::op_cmp)
        VANTEL_PAIR_STEP(STEP_EQ, compare_values<hot::Rel::EQ>, float_compare<hot::Rel::EQ>,
                         hot::op_compare<hot::Rel::EQ>)
        VANTEL_PAIR_STEP(STEP_NEQ, compare_values<hot::Rel::NEQ>, float_compare<hot::Rel::NEQ>,
                         hot::op_compare<hot::Rel::NEQ>)
        VANTEL_PAIR_STEP(STEP_GT, compare_values<hot::Rel::GT>, float_compare<hot::Rel::GT>,
                         hot::op_compare<hot::Rel::GT>)
        VANTEL_PAIR_STEP(STEP_LT, compare_values<hot::Rel::LT>, float_compare<hot::Rel::LT>,
                         hot::op_compare<hot::Rel::LT>)
        VANTEL_PAIR_STEP(STEP_GTE, compare_values<hot::Rel::GTE>, float_compare<hot::Rel::GTE>,
                         hot::op_compare<hot::Rel::GTE>)
        VANTEL_PAIR_STEP(STEP_LTE, compare_values<hot::Rel::LTE>, float_compare<hot::Rel::LTE>,
                         hot::op_compare<hot::Rel::LTE>)
#undef VANTEL_PAIR_STEP
    L_STEP_TOFLT:
        // A float stays; an integer of plain trits becomes the float
        // of its top 18 trits, its tags kept.
        if (d <= 0 || v.held_float(d - 1)) NEXT_STEP;
        if (v.known(d - 1)) {
            v.put_float(d - 1, tfloat_value_of_integer(v.value(d - 1), 0, 1));  // the integer tags
            NEXT_STEP;
        }
        if (stack[d - 1].type == 2) NEXT_STEP;
        if (cube_inline::cube_plain_value(&stack[d - 1], &x)) {
            v.put_float(d - 1, tfloat_value_of_integer(x, stack[d - 1].layer, stack[d - 1].kind));
            NEXT_STEP;
        }
        slow = hot::op_toflt;
        goto bytes_op;
    L_STEP_NEG:
    L_STEP_TRIT_NOT:
        // NEG keeps the tags, TRIT_NOT writes the integer ones: the
        // same for an integer.
        if (d > 0 && v.int_at(d - 1, &x)) [[likely]] {
            v.set_known(d - 1, -x);
            NEXT_STEP;
        }
        if (d > 0 && v.held_float(d - 1)) {
            // Every trit negated: mantissa and exponent both.
            TFloatValue f = v.float_value(d - 1);
            if (e->step == STEP_NEG) {
                f.mant = -f.mant;
                f.exp = static_cast<int16_t>(-f.exp);
                v.put_float(d - 1, f);
            } else {
                v.put(d - 1, -tfloat_value_trits(f));
            }
            NEXT_STEP;
        }
        slow = e->step == STEP_NEG ? hot::op_neg : hot::op_trit_not;
        goto bytes_op;
    // The logic opcodes read any cube by the sign of its trits.
    L_STEP_SIGN:
    L_STEP_NOT:
        if (d > 0) [[likely]] {
            const int s = v.sign(d - 1);
            v.put(d - 1, e->step == STEP_SIGN ? s : -s);
            NEXT_STEP;
        }
        slow = e->step == STEP_SIGN ? hot::op_sign : hot::op_not;
        goto bytes_op;
    L_STEP_AND:
    L_STEP_OR:
        if (d >= 2) [[likely]] {
            const int a = v.sign(d - 2), b = v.sign(d - 1);
            v.put(d - 2, e->step == STEP_AND ? int_rule::and_or<-1>(a, b) : int_rule::and_or<1>(a, b));
            --d;
            NEXT_STEP;
        }
        slow = e->step == STEP_AND ? hot::op_and_or<-1> : hot::op_and_or<1>;
        goto bytes_op;
    L_STEP_TRUTH:
        if (d < STACK_MAX) [[likely]] {
            v.put(d, e->opcode == OP_TRUE ? 1 : e->opcode == OP_FALSE ? -1 : 0);
            ++d;
            NEXT_STEP;
        }
        slow = refuse_push;
        goto bytes_op;
    L_STEP_JMP:
        GOTO_PC(d > 0 ? v.reading(--d) : 0);
    L_STEP_JMPIF:
    L_STEP_JMPIFN:
    L_STEP_JMPIFN2 : {
        // The target first, then the condition; either may be missing.
        const int32_t target = d > 0 ? v.reading(--d) : 0;
        const int s = d > 0 ? v.sign(--d) : 0;
        if (jump_taken(*e, s)) GOTO_PC(target);
        NEXT_STEP;
    }
    L_STEP_JMPREL:
        GOTO_PC(hot::relative(IP, d > 0 ? v.reading(--d) : 0));
    L_STEP_JMPREL_IF:
    L_STEP_JMPREL_IFN : {
        const int32_t offset = d > 0 ? v.reading(--d) : 0;
        const int s = d > 0 ? v.sign(--d) : 0;
        if (jump_taken(*e, s)) GOTO_PC(hot::relative(IP, offset));
        NEXT_STEP;
    }
    L_STEP_LOOP_CNT:
    L_STEP_FOR_ITER : {
        // LOOP_CNT pops the counter and pushes it back one less when
        // it jumps; FOR_ITER leaves it in place: the same slot either
        // way. A counter that is not positive is popped.
        const int32_t target = d > 0 ? v.reading(--d) : 0;
        if (d <= 0) NEXT_STEP;
        if (!int_rule::counts_on(v.sign(d - 1))) {
            --d;
            NEXT_STEP;
        }
        if (v.plain_at(d - 1, &x)) v.put(d - 1, x - 1);
        else hot::count_down(&stack[d - 1]);  // its bytes are all there is
        GOTO_PC(target);
    }
    L_STEP_JMPIF3 : {
        const int32_t target_neg = d > 0 ? v.reading(--d) : 0;
        const int32_t target_pos = d > 0 ? v.reading(--d) : 0;
        const int s = d > 0 ? v.sign(--d) : 0;
        if (s == 0) NEXT_STEP;
        GOTO_PC(int_rule::jmpif3_target(s, target_pos, target_neg, IP));
    }
    L_STEP_CALL : {
        int32_t at = IP;
        hot::call_to(at, d > 0 ? v.reading(--d) : 0);
        GOTO_PC(at);
    }
    L_STEP_RET : {
        int32_t at;
        hot::ret_to(at);
        GOTO_PC(at);
    }
    // The string opcodes on integer operands. A string made here is made
    // only while the pool takes it without a collection; otherwise, and on
    // other operands, the handler runs.
    // STR_NEW of a length below 1 reads no cell: the empty string a text is
    // grown from. Any other length reads cells, which the handler does.
    L_STEP_STR_NEW:
        if (d >= 2 && v.int_at(d - 2, &x) && v.int_at(d - 1, &y) && static_cast<int32_t>(x) < 1 &&
            !str_valid(static_cast<int32_t>(y)) && str_new_fits(0)) [[likely]] {
            v.put(d - 2, str_value::made_empty());
            --d;
            NEXT_STEP;
        }
        goto cold;
    L_STEP_STR_LEN:
        if (d > 0 && in_place_now<OP_STR_LEN>(0) && v.int_at(d - 1, &x)) [[likely]] {
            v.put(d - 1, str_value::length(static_cast<int32_t>(x)));
            NEXT_STEP;
        }
        goto cold;
    L_STEP_STR_GETC:
        if (d >= 2 && in_place_now<OP_STR_GETC>(0) && v.int_at(d - 2, &x) && v.int_at(d - 1, &y)) [[likely]] {
            v.put(d - 2, str_value::char_at(static_cast<int32_t>(x), static_cast<int32_t>(y)));
            --d;
            NEXT_STEP;
        }
        goto cold;
    L_STEP_STR_CAT:
        if (d >= 2 && in_place_now<OP_STR_CAT>(str_value::CAT_MAX_BYTES) && v.int_at(d - 2, &x) && v.int_at(d - 1, &y))
            [[likely]] {
            v.put(d - 2, str_value::cat(static_cast<int32_t>(x), static_cast<int32_t>(y)));
            --d;
            NEXT_STEP;
        }
        goto cold;
    L_STEP_TOSTR:
        if (d > 0 && in_place_now<OP_TOSTR>(str_value::TEXT_MAX_BYTES) && v.int_at(d - 1, &x)) [[likely]] {
            // A live string stays as it is; any other value becomes its
            // decimal text (0 where the pool refuses it, as the handler leaves it).
            if (!str_valid(static_cast<int32_t>(x))) {
                const int32_t made = str_new_decimal(static_cast<int32_t>(x));
                v.put(d - 1, made < 0 ? 0 : made);
            }
            NEXT_STEP;
        }
        goto cold;
    // Texts read in place: one step for the three, so the loop grows by
    // one call site rather than three.
    L_STEP_STR_CMP:
    L_STEP_STR_FIND:
    L_STEP_STR_CONTAINS:
        if (d >= 2 && in_place_now<OP_STR_CMP>(0) && in_place_now<OP_STR_FIND>(0) && in_place_now<OP_STR_CONTAINS>(0) &&
            v.int_at(d - 2, &x) && v.int_at(d - 1, &y)) [[likely]] {
            const int32_t a = static_cast<int32_t>(x), b = static_cast<int32_t>(y);
            v.put(d - 2, e->step == STEP_STR_CMP    ? str_value::compare(a, b)
                         : e->step == STEP_STR_FIND ? str_value::find(a, b)
                                                    : str_value::contains(a, b));
            --d;
            NEXT_STEP;
        }
        goto cold;
    L_STEP_STR_SLICE:
        // The slice holds no more bytes than the text it is cut from.
        if (d >= 3 && v.int_at(d - 3, &x) && v.int_at(d - 2, &y) && v.int_at(d - 1, &r) &&
            in_place_now<OP_STR_SLICE>(str_len(static_cast<int32_t>(x)))) [[likely]] {
            v.put(d - 3, str_value::slice(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(r)));
            d -= 2;
            NEXT_STEP;
        }
        goto cold;
    // Map look-ups and stores on an integer map and key (a string's handle
    // too): FastLoop::map_get and map_set.
    L_STEP_HASH_GET:
        if (d >= 2 && v.int_at(d - 2, &x) && v.int_at(d - 1, &y)) [[likely]] {
            v.map_get(d - 2, x, y);
            --d;
            NEXT_STEP;
        }
        goto cold;
    L_STEP_HASH_SET:
        if (d >= 3 && v.int_at(d - 3, &x) && v.int_at(d - 2, &y)) [[likely]] {
            if (!v.map_set(d - 3, x, y)) v.forget_cells();
            // A new block may have mapped more memory.
            mem = memory;
            mem_max = mem != nullptr ? MEM_MAX : 0;
            d -= 2;
            NEXT_STEP;
        }
        goto cold;
    L_STEP_TOINT:
        // An integer-typed top: a number stays as it is, a string's text is
        // read; a text holding a '.' becomes a TFloat in the handler.
        if (d > 0 && in_place_now<OP_TOINT>(0) && v.int_at(d - 1, &x)) [[likely]] {
            int32_t n;
            if (!str_valid(static_cast<int32_t>(x))) NEXT_STEP;
            if (str_value::integer(static_cast<int32_t>(x), &n)) {
                v.put(d - 1, n);
                NEXT_STEP;
            }
        }
        goto cold;
    // A compare of the top with a cell (LOAD), a deeper entry (PICK) or the
    // entry below it, and the conditional jump after it: the target lands in
    // the second operand's slot and the answer is popped, as the steps one
    // by one leave them. The compare is the one its opcode names. Any other
    // operand, or a compare that is no integer one: the LOAD or PICK as it
    // ran, or the compare's own step, then the steps after it.
    L_STEP_DATA_LOAD_TEST:
        if (d > 0 && d < STACK_MAX) [[likely]] {
            load_cell(d, e->value);
            if (v.known(d) && v.int_at(d - 1, &x) && compare_by(e[2].opcode, x, v.value(d), &r)) [[likely]] {
                v.set_known(d - 1, r);
                v.put_int_cube(d, e[3].value);
                --d;
                if (test_taken_on(e[4], r)) JUMP_AFTER(STEP_DATA_LOAD_TEST, e[3].value);
                RAN_ALL(STEP_DATA_LOAD_TEST);
                NEXT_STEP;
            }
            // The LOAD ran (a cell out of range reported once); the compare follows.
            ++d;
            RAN(2);
            NEXT_STEP;
        }
        goto data_load_alone;
// The answer in the top's slot and the target above it, popped, and the
// jump taken or not.
#define PICK_TESTED()                                                            \
    do {                                                                         \
        v.set_known(d - 1, r);                                                   \
        v.put_int_cube(d, e[3].value);                                           \
        --d;                                                                     \
        if (test_taken_on(e[4], r)) JUMP_AFTER(STEP_DATA_PICK_TEST, e[3].value); \
        RAN_ALL(STEP_DATA_PICK_TEST);                                            \
        NEXT_STEP;                                                               \
    } while (0)
    L_STEP_DATA_PICK_TEST:
        if (d > 0 && d < STACK_MAX && e->value >= 0 && e->value < d) [[likely]] {
            // An integer entry is compared where it lies: its copy would be
            // written over by the target at once.
            const int64_t from = d - 1 - e->value;
            if (v.known(from) && v.int_at(d - 1, &x) && compare_by(e[2].opcode, x, v.value(from), &r)) [[likely]]
                PICK_TESTED();
            v.copy_slot(d, from);
            // A copy of an entry still in bytes is read once here.
            if (v.int_at(d, &y) && v.int_at(d - 1, &x) && compare_by(e[2].opcode, x, y, &r)) [[likely]]
                PICK_TESTED();
            // The PICK ran (a cell out of range reported once); the compare follows.
            ++d;
            RAN(2);
            NEXT_STEP;
        }
        goto data_pick_alone;
#undef PICK_TESTED
    L_STEP_COMPARE_TEST:
        if (d >= 2 && v.int_at(d - 2, &x) && v.int_at(d - 1, &y) && compare_by(e->opcode, x, y, &r)) [[likely]] {
            v.set_known(d - 2, r);
            v.put_int_cube(d - 1, e[1].value);
            d -= 2;
            if (test_taken_on(e[2], r)) JUMP_AFTER(STEP_COMPARE_TEST, e[1].value);
            RAN_ALL(STEP_COMPARE_TEST);
            NEXT_STEP;
        }
        goto* compare_steps[e->opcode - OP_EQ];
    L_STEP_DUP_DATA_ADD_LOAD:
        // The copy's slot takes the cell, the constant stays above it; near
        // the top of the stack, or on another kind of top, the DUP alone.
        if (d > 0 && d + 1 < STACK_MAX && v.int_at(d - 1, &x) && address_at_sum(x, e[1].value, &r)) [[likely]] {
            v.put_int_cube(d + 1, e[1].value);
            load_cell(d, static_cast<int32_t>(r));
            ++d;
            RAN_ALL(STEP_DUP_DATA_ADD_LOAD);
            NEXT_STEP;
        }
        goto dup_alone;
    L_STEP_INC_JMP:
    L_STEP_DEC_JMP:
        // The target is left above the counter, as the push leaves it.
        static_assert(step_width(STEP_INC_JMP) == step_width(STEP_DEC_JMP), "one count for both");
        if (d > 0 && d < STACK_MAX && v.plain_at(d - 1, &x)) [[likely]] {
            v.put(d - 1, int_rule::step(x, e->opcode == OP_INC ? 1 : -1));
            v.put_int_cube(d, e[1].value);
            JUMP_AFTER(STEP_INC_JMP, e[1].value);
        }
        goto step_alone;
// The rule of the two top integers with the top left beneath the answer and
// its copy above it, as SWAP, OVER and the rule leave them. Another kind of
// operand, or a pair the rule leaves to the instruction's own step (a
// divisor 0, a string to join): the SWAP alone, then the steps after it.
#define VANTEL_SWAP_OVER_STEP(STEP, RULE)                                                                   \
    L_##STEP : if (d >= 2 && d < STACK_MAX && v.int_at(d - 2, &x) && v.int_at(d - 1, &y) && RULE(x, y, &r)) \
                   [[likely]] {                                                                             \
        v.set_known(d - 2, y);                                                                              \
        v.set_known(d - 1, r);                                                                              \
        v.put(d, y);                                                                                        \
        RAN_ALL(STEP);                                                                                      \
        NEXT_STEP;                                                                                          \
    }                                                                                                       \
    goto swap_alone;
        VANTEL_SWAP_OVER_STEP(STEP_SWAP_OVER_ADD, add_values)
        VANTEL_SWAP_OVER_STEP(STEP_SWAP_OVER_SUB, sub_values)
        VANTEL_SWAP_OVER_STEP(STEP_SWAP_OVER_MUL, mul_values)
        VANTEL_SWAP_OVER_STEP(STEP_SWAP_OVER_DIV, div_values)
        VANTEL_SWAP_OVER_STEP(STEP_SWAP_OVER_MOD, mod_values)
#undef VANTEL_SWAP_OVER_STEP
        // An instruction and the return after it. Where the instruction would
        // not run in binary (a string to join, a float) it runs as its own
        // step and the return as its own after it.
#define RETURN_AFTER(STEP)    \
    do {                      \
        int32_t at;           \
        hot::ret_to(at);      \
        JUMP_AFTER(STEP, at); \
    } while (0)
    L_STEP_POP_RET:
        if (d > 0) --d;  // an empty stack stays empty
        RETURN_AFTER(STEP_POP_RET);
    L_STEP_ADD_RET:
        if (d >= 2 && v.int_at(d - 2, &x) && v.int_at(d - 1, &y) && add_values(x, y, &r)) [[likely]] {
            v.set_known(d - 2, r);
            --d;
            RETURN_AFTER(STEP_ADD_RET);
        }
        goto L_STEP_ADD;
#undef RETURN_AFTER
#undef RAN
#undef RAN_ALL
#undef JUMP_AFTER
    }
bytes_op:
    // A hot opcode the way the handler table runs it.
    leave();
    slow(sp);
    ++map_cells_epoch;
    back();
    GOTO_PC(pc);
data_op : {
    // A fused data step whose operands it does not take in binary: the push
    // and the instruction as two steps.
    const int32_t i = IP - 1;
    leave();
    push_data(sp, i);
    pc = i + 2;
    total_ops_executed = ++steps;
    slow(sp);
    ++map_cells_epoch;
    back();
    GOTO_PC(pc);
}
cold : {
    // Only what the opcode can see is written out before it, and only what
    // it may have written is forgotten after it.
    const OpcodeTouch t = opcode_touch(e->opcode);
    const bool whole = t.top == TOUCH_WHOLE_STACK;
    int32_t from = 0;
    if (whole) {
        v.write_out();
    } else {
        from = d > t.top ? d - t.top : 0;
        // A push refused on a full stack reports its top entries.
        if (from > STACK_MAX - REPORT_ENTRIES) from = STACK_MAX - REPORT_ENTRIES;
        v.write_out_top(from, t.cells);
    }
    store_registers();
    exec_watched(e->opcode);
    load_registers();
    if (whole) v.resume();
    else v.resume_top(from, d, t.cells);
    if (!running) {
        end_pc = pc;
        goto done;
    }
    if (profile_mode || trace_mode) [[unlikely]] {
        // The counted loop reads every value from the bytes.
        v.write_out();
        run_counted();
        return;
    }
    GOTO_PC(pc);
}
done:
    leave();
    pc = end_pc;
#undef NEXT_STEP
#undef GOTO_PC
#undef IP
}

bool at_breakpoint(int32_t i) {
    for (int32_t k = 0; k < bp_count && k < BREAKPOINT_MAX; ++k)
        if (breakpoints[k] == i) return true;
    return false;
}

void trace_data(int32_t i, const Cube& c) {
    int32_t v = cube_inline::cube_to_int(&c);
    if (str_valid(v)) {
        int32_t n = str_len(v);
        fprintf(stderr, "[%03d] DATA  \"%.*s\"\n", i, n < 30 ? n : 30, str_ptr(v));
    } else {
        fprintf(stderr, "[%03d] DATA  %d%s\n", i, v, c.type == -1 ? " :셀" : "");
    }
}

void trace_instruction(int32_t i, int32_t op) {
    fprintf(stderr, "[%03d] %-12s", i, opcode_name(op));
    bool shows_target =
        op == OP_STORE || op == OP_LOAD || op == OP_JMP || op == OP_JMPIF || op == OP_JMPIFN || op == OP_CALL;
    if (shows_target && sp > 0) fprintf(stderr, " [%d]", cube_inline::cube_to_int(&stack[sp - 1]));
    fputc('\n', stderr);
}

void run_slow() {
    ++map_cells_epoch;
    while (static_cast<uint32_t>(pc) < static_cast<uint32_t>(prog_len)) {
        int32_t i = pc;
        ++total_ops_executed;
        pc = i + 1;
        if (debug_mode && bp_count > 0 && at_breakpoint(i)) exec_watched(OP_BREAKPOINT);
        const Cube& c = program[i];
        if (c.layer == 1) {
            if (trace_mode) fprintf(stderr, "[%03d] T-LAYER   (자연어, skip)\n", i);
        } else if (c.kind == 1) {
            int32_t next = fusable_next(i + 1);
            if (next >= 0 && fuse(next, cube_inline::cube_to_int(&c))) {
                pc = i + 2;
                ++total_ops_executed;
                if (profile_mode) {
                    ++opcode_counts[OP_PUSH];
                    ++opcode_counts[next];
                }
            } else {
                if (trace_mode) trace_data(i, c);
                push(&c);
            }
        } else if (c.kind == -1) {
            if (trace_mode) fprintf(stderr, "[%03d] CHAIN     (확장 데이터)\n", i);
        } else if (c.kind == 0) {
            int32_t op = decode(c);
            if (trace_mode) trace_instruction(i, op);
            exec_watched(op);
        }
        if (!running) break;
    }
}

}  // namespace

void execute() {
    pc = 0;
    running = 1;
    if (precomp_ready && precomp != nullptr && !trace_mode && !debug_mode) {
        if (profile_mode) run_counted();
        else run_fast();
    } else {
        run_slow();
    }
    if (pc < 0) fprintf(stderr, "[3진VM/TritVM] pc 음수 이탈 감지 — 정지 (pc=%d)\n", pc);
}
