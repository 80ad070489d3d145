// Decode cache and peephole pass.
#include "toolchain/decode_cache.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/core_state.h"
#include "core/cube_inline.h"
#include "vm/ds/ds.h"
#include "vm/engine/hot_ops.h"
#include "vm/engine/interp.h"
#include "vm/engine/str_values.h"
#include "vm/isa/isa.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/vm_state.h"

PrecompEntry* precomp = nullptr;
int32_t precomp_ready = 0;

namespace {

size_t precomp_bytes = 0;

int32_t decode_op(const Cube& c) { return cube_to_opcode(c.t[0], c.t[1], c.t[2], c.t[3], c.t[4], c.t[5]); }

// Whether all 24 trits of c are those of v. A loaded word may hold a value
// past the 32-bit range whose reading wraps to v (3^k sums such as 2^32), and
// MUL takes the whole cube, so the reading alone does not make c worth v.
bool worth(const Cube& c, int32_t v) {
    Cube w;
    int_to_cube(&w, v);
    return std::memcmp(c.t, w.t, sizeof c.t) == 0;
}

// The peephole walk. Every data value in the program may be a jump target
// (labels assemble to plain data cubes), so no rewrite may change what a jump
// into the middle of a sequence would find; text-layer cubes never run and
// never match.
class Peephole {
public:
    Peephole(Cube* prog, int length) : p_(prog), n_(length), target_(static_cast<size_t>(length), false) {
        for (int i = 0; i < n_; ++i) {
            if (p_[i].kind != 1) continue;
            int32_t v = cube_inline::cube_to_int(&p_[i]);
            if (v >= 0 && v < n_) target_[static_cast<size_t>(v)] = true;
        }
    }

    void run() {
        int i = 0;
        while (i + 1 < n_) i += step(i);
        if (!rewrites_) return;
        Cube nop;
        opcode_to_cube(&nop, OP_NOP);
        for (int k = 0; k < n_; ++k)
            if (p_[k].kind == -2) p_[k] = nop;
    }

private:
    bool live(int k) const { return p_[k].layer != 1; }
    bool instr(int k, int32_t op) const { return p_[k].kind == 0 && live(k) && decode_op(p_[k]) == op; }
    bool data(int k) const { return p_[k].kind == 1 && live(k); }
    // None of the cubes first..last (inclusive) may be a jump target.
    bool untargeted(int first, int last) const {
        for (int k = first; k <= last; ++k)
            if (target_[static_cast<size_t>(k)]) return false;
        return true;
    }
    void remove(int k) {
        p_[k].kind = -2;
        rewrites_ = true;
    }

    // Returns how far the walk advances.
    int step(int i) {
        if (p_[i].kind != 0 || !live(i)) return 1;
        int32_t op = decode_op(p_[i]);
        if (op == OP_DUP && instr(i + 1, OP_POP) && untargeted(i + 1, i + 1)) {
            remove(i);
            remove(i + 1);
            return 2;
        }
        if (op == OP_MUL && i > 0 && data(i - 1)) {
            if (worth(p_[i - 1], 1) && untargeted(i, i)) {  // x 1 MUL: the 1 and the MUL go
                remove(i - 1);
                remove(i);
                return 1;
            }
            if (worth(p_[i - 1], 0) && i >= 2 && data(i - 2) && untargeted(i - 1, i)) {  // x 0 MUL: 0 stays
                remove(i - 2);
                remove(i);
                return 1;
            }
        }
        if ((op == OP_NEG || op == OP_SWAP) && instr(i + 1, op) && untargeted(i + 1, i + 1)) {
            remove(i);
            remove(i + 1);
            return 2;
        }
        if (op == OP_LOAD && i >= 1 && i + 2 < n_ && data(i - 1) && data(i + 1) &&
            cube_inline::cube_to_int(&p_[i - 1]) == cube_inline::cube_to_int(&p_[i + 1]) && instr(i + 2, OP_LOAD) &&
            untargeted(i, i + 2)) {
            // a LOAD a LOAD reads the same cell twice: a LOAD DUP.
            remove(i + 1);
            opcode_to_cube(&p_[i + 2], OP_DUP);
            rewrites_ = true;
            return 1;
        }
        return 1;
    }

    Cube* p_;
    int n_;
    std::vector<bool> target_;
    bool rewrites_ = false;
};

// The opcodes the fast run loop runs itself: each with its step there and
// the handler the table holds for it (the same rule on the stack's bytes).
// A program only takes the loop's own step while the table holds that
// handler.
struct OpStep {
    int32_t opcode;
    RunStep step;
    OpHandler handler;
};
const OpStep kOpSteps[] = {
    {OP_NOP, STEP_NOP, op_noop},
    {OP_PUSH, STEP_NOP, op_noop},
    {OP_POP, STEP_POP, hot::on_sp<hot::op_pop>},
    {OP_DUP, STEP_DUP, hot::on_sp<hot::op_dup>},
    {OP_SWAP, STEP_SWAP, hot::on_sp<hot::op_swap>},
    {OP_CLEAR, STEP_CLEAR, hot::on_sp<hot::op_clear>},
    {OP_STORE, STEP_STORE, hot::on_sp<hot::op_store>},
    {OP_LOAD, STEP_LOAD, hot::on_sp<hot::op_load>},
    {OP_ROT, STEP_ROT, hot::on_sp<hot::op_rot>},
    {OP_OVER, STEP_OVER, hot::on_sp<hot::op_over>},
    {OP_INC, STEP_INC, hot::on_sp<hot::op_step<1>>},
    {OP_DEPTH, STEP_DEPTH, hot::on_sp<hot::op_depth>},
    {OP_PICK, STEP_PICK, hot::on_sp<hot::op_pick>},
    {OP_PICK2, STEP_DUP2, hot::on_sp<hot::op_dup2>},
    {OP_DUP2, STEP_DUP2, hot::on_sp<hot::op_dup2>},
    {OP_DEC, STEP_DEC, hot::on_sp<hot::op_step<-1>>},
    {OP_NIP, STEP_NIP, hot::on_sp<hot::op_nip>},
    {OP_LOAD_SLOT0, STEP_LOAD_SLOT, hot::on_sp<hot::op_load_slot<0>>},
    {OP_LOAD_SLOT1, STEP_LOAD_SLOT, hot::on_sp<hot::op_load_slot<1>>},
    {OP_LOAD_SLOT2, STEP_LOAD_SLOT, hot::on_sp<hot::op_load_slot<2>>},
    {OP_LOAD_SLOT3, STEP_LOAD_SLOT, hot::on_sp<hot::op_load_slot<3>>},
    {OP_STORE_SLOT0, STEP_STORE_SLOT, hot::on_sp<hot::op_store_slot<0>>},
    {OP_STORE_SLOT1, STEP_STORE_SLOT, hot::on_sp<hot::op_store_slot<1>>},
    {OP_STORE_SLOT2, STEP_STORE_SLOT, hot::on_sp<hot::op_store_slot<2>>},
    {OP_STORE_SLOT3, STEP_STORE_SLOT, hot::on_sp<hot::op_store_slot<3>>},
    {OP_ADD, STEP_ADD, hot::on_sp<hot::op_add>},
    {OP_SUB, STEP_SUB, hot::on_sp<hot::op_sub>},
    {OP_MUL, STEP_MUL, hot::on_sp<hot::op_mul>},
    {OP_DIV, STEP_DIV, hot::on_sp<hot::op_div>},
    {OP_MOD, STEP_MOD, hot::on_sp<hot::op_mod>},
    {OP_NEG, STEP_NEG, hot::on_sp<hot::op_neg>},
    {OP_MIN, STEP_MIN, hot::on_sp<hot::op_min_max<-1>>},
    {OP_MAX, STEP_MAX, hot::on_sp<hot::op_min_max<1>>},
    {OP_SIGN, STEP_SIGN, hot::on_sp<hot::op_sign>},
    {OP_TRIT_NOT, STEP_TRIT_NOT, hot::on_sp<hot::op_trit_not>},
    {OP_TRIT_ADD, STEP_TRIT_ADD, hot::on_sp<hot::op_trit_add>},
    {OP_TRIT_MUL, STEP_TRIT_MUL, hot::on_sp<hot::op_trit_mul>},
    {OP_TRIT_NEG, STEP_NEG, hot::on_sp<hot::op_neg>},
    {OP_EQ, STEP_EQ, hot::on_sp<hot::op_compare<hot::Rel::EQ>>},
    {OP_NEQ, STEP_NEQ, hot::on_sp<hot::op_compare<hot::Rel::NEQ>>},
    {OP_GT, STEP_GT, hot::on_sp<hot::op_compare<hot::Rel::GT>>},
    {OP_LT, STEP_LT, hot::on_sp<hot::op_compare<hot::Rel::LT>>},
    {OP_GTE, STEP_GTE, hot::on_sp<hot::op_compare<hot::Rel::GTE>>},
    {OP_LTE, STEP_LTE, hot::on_sp<hot::op_compare<hot::Rel::LTE>>},
    {OP_CMP, STEP_CMP, hot::on_sp<hot::op_cmp>},
    {OP_TOFLT, STEP_TOFLT, hot::on_sp<hot::op_toflt>},
    {OP_NOT, STEP_NOT, hot::on_sp<hot::op_not>},
    {OP_AND, STEP_AND, hot::on_sp<hot::op_and_or<-1>>},
    {OP_OR, STEP_OR, hot::on_sp<hot::op_and_or<1>>},
    {OP_TRUE, STEP_TRUTH, hot::on_sp<hot::op_truth<1>>},
    {OP_FALSE, STEP_TRUTH, hot::on_sp<hot::op_truth<-1>>},
    {OP_UNKNOWN, STEP_TRUTH, hot::on_sp<hot::op_truth<0>>},
    {OP_JMP, STEP_JMP, hot::on_sp<hot::op_jmp>},
    {OP_JMPIF, STEP_JMPIF, hot::on_sp<hot::op_jump_if<OP_JMPIF>>},
    {OP_JMPIFN, STEP_JMPIFN, hot::on_sp<hot::op_jump_if<OP_JMPIFN>>},
    {OP_JMPIFN2, STEP_JMPIFN2, hot::on_sp<hot::op_jump_if<OP_JMPIFN2>>},
    {OP_JMPREL, STEP_JMPREL, hot::on_sp<hot::op_jmprel>},
    {OP_JMPREL_IF, STEP_JMPREL_IF, hot::on_sp<hot::op_jmprel_if<OP_JMPREL_IF>>},
    {OP_JMPREL_IFN, STEP_JMPREL_IFN, hot::on_sp<hot::op_jmprel_if<OP_JMPREL_IFN>>},
    {OP_LOOP_CNT, STEP_LOOP_CNT, hot::on_sp<hot::op_count_loop>},
    {OP_FOR_ITER, STEP_FOR_ITER, hot::on_sp<hot::op_count_loop>},
    {OP_JMPIF3, STEP_JMPIF3, hot::on_sp<hot::op_jmpif3>},
    {OP_CALL, STEP_CALL, hot::on_sp<hot::op_call>},
    {OP_RET, STEP_RET, hot::on_sp<hot::op_ret>},
    {OP_STR_NEW, STEP_STR_NEW, str_ops::op_str_new},
    {OP_STR_LEN, STEP_STR_LEN, str_ops::op_str_len},
    {OP_STR_GETC, STEP_STR_GETC, str_ops::op_str_getc},
    {OP_STR_CAT, STEP_STR_CAT, str_ops::op_str_cat},
    {OP_TOSTR, STEP_TOSTR, str_ops::op_tostr},
    {OP_STR_CMP, STEP_STR_CMP, str_ops::op_str_cmp},
    {OP_STR_FIND, STEP_STR_FIND, str_ops::op_str_find},
    {OP_STR_CONTAINS, STEP_STR_CONTAINS, str_ops::op_str_contains},
    {OP_STR_SLICE, STEP_STR_SLICE, str_ops::op_str_slice},
    {OP_TOINT, STEP_TOINT, str_ops::op_toint},
    {OP_HASH_GET, STEP_HASH_GET, map_ops::op_hash_get},
    {OP_HASH_SET, STEP_HASH_SET, map_ops::op_hash_set},
};

// A data cube the fused arithmetic and comparison steps may take by its
// value: plain trits worth a 32-bit number below every string handle, an
// integer that no type warning concerns.
bool small_plain_constant(const Cube& c) {
    int64_t v;
    return cube_inline::cube_plain_value(&c, &v) && v == cube_inline::cube_to_int(&c) && v < STR_HANDLE_BASE &&
           c.type == 1 && c.layer != -1;
}

// A data cube pushed on its own: the run loop may take an integer of plain
// trits by the value the cache holds instead of reading its trits.
RunStep pushed_data_step(const Cube& c) {
    int64_t v;
    return cube_inline::cube_plain_value(&c, &v) && v == cube_inline::cube_to_int(&c) &&
                   cube_detail::load_tags(&c) == cube_detail::INT_TAGS
               ? STEP_DATA_INT
               : STEP_DATA;
}

// The recogniser of the fused rows: whether the pattern of `row` starts at
// cube i, every cube's own step already in the cache.
bool matches(const fuse::Row& row, const PrecompEntry* cache, int32_t i, int32_t n) {
    if (i + row.width > n) return false;
    for (int k = 0; k < row.width; ++k) {
        const PrecompEntry& e = cache[i + k];
        const int16_t piece = row.piece[k];
        if (program[i + k].layer == 1) return false;  // a text-layer cube never runs
        if (piece == fuse::ANY_DATA || piece == fuse::SMALL_DATA) {
            if (e.kind != 1) return false;
            if (piece == fuse::SMALL_DATA && !small_plain_constant(program[i + k])) return false;
            continue;
        }
        if (e.kind != 0) return false;
        if (piece == fuse::JUMP_IF) {
            if (e.step != STEP_JMPIF && e.step != STEP_JMPIFN) return false;
            continue;
        }
        if (e.opcode != piece) return false;
        // A data cube fuses with any LOAD or STORE after it, as the run loop
        // is defined to; any other instruction only when the loop runs it.
        const bool by_definition = k == 1 && (piece == OP_LOAD || piece == OP_STORE) && cache[i].kind == 1;
        if (!by_definition && e.step == STEP_COLD) return false;
    }
    return true;
}

// The fused rows, longest first.
struct ByWidth {
    const fuse::Row* row[std::size(FUSED_STEPS)];
    ByWidth() {
        for (size_t k = 0; k < std::size(FUSED_STEPS); ++k) row[k] = &FUSED_STEPS[k];
        std::stable_sort(std::begin(row), std::end(row),
                         [](const fuse::Row* a, const fuse::Row* b) { return a->width > b->width; });
    }
};

// The step of cube i: the first fused row that starts there, else its own.
RunStep fused_step(const PrecompEntry* cache, int32_t i, int32_t n) {
    static const ByWidth rows;
    for (const fuse::Row* row : rows.row)
        if (matches(*row, cache, i, n)) return row->step;
    return static_cast<RunStep>(cache[i].step);
}

// Entries of a small program: no mapping to make and unmap for it, twice
// (after loading and again after the peephole pass) on every run.
constexpr size_t kSmallEntries = 512;
alignas(64) PrecompEntry small_cache[kSmallEntries];

void release_cache() {
    if (precomp && precomp != small_cache) munmap(precomp, precomp_bytes);
    precomp = nullptr;
    precomp_bytes = 0;
    precomp_ready = 0;
}

}  // namespace

RunStep instruction_step(int32_t op) {
    // By opcode, once: the handler table is filled before main.
    static const std::vector<RunStep> by_opcode = [] {
        std::vector<RunStep> t(static_cast<size_t>(OPCODE_COUNT), STEP_COLD);
        for (const OpStep& h : kOpSteps)
            if (opcode_handler(h.opcode) == h.handler) t[static_cast<size_t>(h.opcode)] = h.step;
        return t;
    }();
    const uint32_t u = static_cast<uint32_t>(op);
    return u < static_cast<uint32_t>(OPCODE_COUNT) ? by_opcode[u] : STEP_COLD;
}

void precompile_program() {
    release_cache();
    int32_t n = prog_len > 0 ? prog_len : 0;
    size_t bytes = (static_cast<size_t>(n) + 1) * sizeof(PrecompEntry);
    // Mapped rather than allocated: a full program array needs a gigabyte of
    // entries, and fresh anonymous pages are already zero. Every entry is
    // written at once, so the pages are populated in one go rather than
    // faulted in one by one.
    void* mem = small_cache;
    if (bytes <= sizeof small_cache) {
        std::memset(small_cache, 0, bytes);
    } else {
        mem = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (mem == MAP_FAILED) return;
    }
    precomp = static_cast<PrecompEntry*>(mem);
    precomp_bytes = bytes;
    for (int32_t i = 0; i < n; ++i) {
        const Cube& c = program[i];
        PrecompEntry& e = precomp[i];
        e.kind = c.kind;
        e.opcode = c.kind == 0 ? static_cast<int16_t>(decode_op(c)) : static_cast<int16_t>(-1);
        e.value = c.kind == 1 ? cube_inline::cube_to_int(&c) : 0;
        e.step = c.layer == 1 ? STEP_SKIP : c.kind == 0 ? instruction_step(e.opcode) : STEP_SKIP;
    }
    // Data cubes push themselves; then every cube that starts a fused
    // pattern takes its row's step. A pattern looks at the own steps of the
    // cubes from its start on, which a walk upwards has not yet replaced.
    for (int32_t i = 0; i < n; ++i) {
        PrecompEntry& e = precomp[i];
        if (e.kind == 1 && program[i].layer != 1) e.step = pushed_data_step(program[i]);
    }
    for (int32_t i = 0; i < n; ++i) precomp[i].step = fused_step(precomp, i, n);
    precomp[n].step = STEP_END;
    precomp_ready = 1;
}

int peephole_optimize(Cube* prog, int length) {
    if (length < 2) return length;
    Peephole(prog, length).run();
    return length;
}
