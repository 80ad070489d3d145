// Decode cache and peephole pass.
#include "toolchain/decode_cache.h"

#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "core/core_state.h"
#include "vm/hot_ops.h"
#include "vm/interp.h"
#include "vm/isa.h"
#include "vm/opcode_names.h"
#include "vm/runtime/vm_state.h"

PrecompEntry* precomp = nullptr;
int32_t precomp_ready = 0;

namespace {

size_t precomp_bytes = 0;

int32_t decode_op(const Cube& c) {
    return cube_to_opcode(c.t[0], c.t[1], c.t[2], c.t[3], c.t[4], c.t[5]);
}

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
            int32_t v = cube_to_int(&p_[i]);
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
            cube_to_int(&p_[i - 1]) == cube_to_int(&p_[i + 1]) && instr(i + 2, OP_LOAD) &&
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

// The opcodes the fast run loop runs itself, each with the handler that
// does the same through the table. A program only takes the inline road
// while the table holds that handler.
struct HotOpcode {
    int32_t opcode;
    RunStep step;
    OpHandler handler;
};
const HotOpcode kHotOpcodes[] = {
    {OP_NOP, STEP_NOP, op_noop},
    {OP_PUSH, STEP_NOP, op_noop},
    {OP_POP, STEP_POP, hot::on_sp<hot::op_pop>},
    {OP_DUP, STEP_DUP, hot::on_sp<hot::op_dup>},
    {OP_SWAP, STEP_SWAP, hot::on_sp<hot::op_swap>},
    {OP_STORE, STEP_STORE, hot::on_sp<hot::op_store>},
    {OP_LOAD, STEP_LOAD, hot::on_sp<hot::op_load>},
    {OP_ROT, STEP_ROT, hot::on_sp<hot::op_rot>},
    {OP_OVER, STEP_OVER, hot::on_sp<hot::op_over>},
    {OP_INC, STEP_INC, hot::on_sp<hot::op_step<1>>},
    {OP_DEC, STEP_DEC, hot::on_sp<hot::op_step<-1>>},
    {OP_NIP, STEP_NIP, hot::on_sp<hot::op_nip>},
    {OP_ADD, STEP_ADD, hot::on_sp<hot::op_add>},
    {OP_SUB, STEP_SUB, hot::on_sp<hot::op_sub>},
    {OP_MUL, STEP_MUL, hot::on_sp<hot::op_mul>},
    {OP_DIV, STEP_DIV, hot::on_sp<hot::op_div>},
    {OP_MOD, STEP_MOD, hot::on_sp<hot::op_mod>},
    {OP_EQ, STEP_EQ, hot::on_sp<hot::op_compare<hot::Rel::EQ>>},
    {OP_NEQ, STEP_NEQ, hot::on_sp<hot::op_compare<hot::Rel::NEQ>>},
    {OP_GT, STEP_GT, hot::on_sp<hot::op_compare<hot::Rel::GT>>},
    {OP_LT, STEP_LT, hot::on_sp<hot::op_compare<hot::Rel::LT>>},
    {OP_GTE, STEP_GTE, hot::on_sp<hot::op_compare<hot::Rel::GTE>>},
    {OP_LTE, STEP_LTE, hot::on_sp<hot::op_compare<hot::Rel::LTE>>},
    {OP_JMP, STEP_JMP, hot::on_sp<hot::op_jmp>},
    {OP_JMPIF, STEP_JMPIF, hot::on_sp<hot::op_jump_if<1>>},
    {OP_JMPIFN, STEP_JMPIFN, hot::on_sp<hot::op_jump_if<-1>>},
    {OP_CALL, STEP_CALL, hot::on_sp<hot::op_call>},
    {OP_RET, STEP_RET, hot::on_sp<hot::op_ret>},
};


// A data cube that the fused arithmetic and comparison steps may take by its
// value: plain trits worth a 32-bit number below every string handle, an
// integer that no type warning concerns.
bool small_plain_constant(const Cube& c) {
    int64_t v;
    return cube_plain_value(&c, &v) && v == cube_to_int(&c) && v < STR_HANDLE_BASE && c.type == 1 &&
           c.layer != -1;
}

// A data cube pushed on its own: the run loop may take an integer of plain
// trits by the value the cache holds instead of reading its trits.
RunStep pushed_data_step(const Cube& c) {
    int64_t v;
    return cube_plain_value(&c, &v) && v == cube_to_int(&c) && cube_detail::load_tags(&c) == cube_detail::INT_TAGS
               ? STEP_DATA_INT
               : STEP_DATA;
}

// The step of data cube i, given the step of the cube after it.
RunStep data_step(const Cube& c, const PrecompEntry& next, bool has_next) {
    if (!has_next || next.kind != 0 || next.text) return pushed_data_step(c);
    if (next.opcode == OP_LOAD) return STEP_DATA_LOAD;
    if (next.opcode == OP_STORE) return STEP_DATA_STORE;
    // The instruction steps a data cube runs with: a target whatever it
    // holds; arithmetic and compares only for a small plain constant.
    struct Pair {
        RunStep instruction, fused;
        bool any_constant;
    };
    static constexpr Pair kPairs[] = {
        {STEP_JMP, STEP_DATA_JMP, true},     {STEP_JMPIF, STEP_DATA_JMPIF, true},
        {STEP_JMPIFN, STEP_DATA_JMPIFN, true}, {STEP_CALL, STEP_DATA_CALL, true},
        {STEP_ADD, STEP_DATA_ADD, false},    {STEP_SUB, STEP_DATA_SUB, false},
        {STEP_DIV, STEP_DATA_DIV, false},    {STEP_MOD, STEP_DATA_MOD, false},
        {STEP_LT, STEP_DATA_LT, false},      {STEP_GT, STEP_DATA_GT, false},
        {STEP_EQ, STEP_DATA_EQ, false},
    };
    for (const Pair& p : kPairs)
        if (next.step == p.instruction && (p.any_constant || small_plain_constant(c))) return p.fused;
    return pushed_data_step(c);
}

// A step whose answer a target and a conditional jump after it test at once.
bool tested_by_jump(const PrecompEntry& target) {
    return target.step == STEP_DATA_JMPIF || target.step == STEP_DATA_JMPIFN;
}

// The step of entry i once every entry has its own: some run with the
// entries after them (which may still be entered by a jump on their own).
RunStep paired_step(const PrecompEntry* cache, int32_t i, int32_t n) {
    const RunStep own = static_cast<RunStep>(cache[i].step);
    const bool next = i + 1 < n, after_next = i + 2 < n;
    if (own == STEP_DUP && next && tested_by_jump(cache[i + 1])) return STEP_DUP_TEST;
    if (own == STEP_OVER && next && cache[i + 1].step == STEP_ADD) return STEP_OVER_ADD;
    if (own == STEP_DATA_LOAD && after_next) {
        struct Operand {
            RunStep instruction, fused;
        };
        static constexpr Operand kOperands[] = {
            {STEP_ADD, STEP_DATA_LOAD_ADD}, {STEP_SUB, STEP_DATA_LOAD_SUB}, {STEP_MUL, STEP_DATA_LOAD_MUL},
            {STEP_DIV, STEP_DATA_LOAD_DIV}, {STEP_MOD, STEP_DATA_LOAD_MOD},
            {STEP_LT, STEP_DATA_LOAD_LT},   {STEP_GT, STEP_DATA_LOAD_GT},   {STEP_EQ, STEP_DATA_LOAD_EQ},
        };
        for (const Operand& o : kOperands)
            if (cache[i + 2].step == o.instruction) return o.fused;
    }
    if (own == STEP_DATA_ADD && after_next && cache[i + 2].step == STEP_LOAD) return STEP_DATA_ADD_LOAD;
    if (own == STEP_DATA_ADD && after_next && cache[i + 2].step == STEP_STORE) return STEP_DATA_ADD_STORE;
    if (after_next && tested_by_jump(cache[i + 2])) {
        if (own == STEP_DATA_LT) return STEP_DATA_LT_TEST;
        if (own == STEP_DATA_GT) return STEP_DATA_GT_TEST;
        if (own == STEP_DATA_EQ) return STEP_DATA_EQ_TEST;
    }
    return own;
}

// A DUP before a compare with a constant that a conditional jump tests.
RunStep dup_test_step(const PrecompEntry& dup, const PrecompEntry& next) {
    const RunStep own = static_cast<RunStep>(dup.step);
    if (own != STEP_DUP) return own;
    if (next.step == STEP_DATA_LT_TEST) return STEP_DUP_LT_TEST;
    if (next.step == STEP_DATA_GT_TEST) return STEP_DUP_GT_TEST;
    if (next.step == STEP_DATA_EQ_TEST) return STEP_DUP_EQ_TEST;
    return own;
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
    for (const HotOpcode& h : kHotOpcodes)
        if (h.opcode == op) return opcode_handler(op) == h.handler ? h.step : STEP_COLD;
    return STEP_COLD;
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
        e.text = c.layer == 1 ? 1 : 0;
        e.opcode = c.kind == 0 ? static_cast<int16_t>(decode_op(c)) : static_cast<int16_t>(-1);
        e.value = c.kind == 1 ? cube_to_int(&c) : 0;
        e.step = e.text ? STEP_SKIP : c.kind == 0 ? instruction_step(e.opcode) : STEP_SKIP;
    }
    // Data cubes last, once the instruction after each has its step.
    for (int32_t i = 0; i < n; ++i) {
        PrecompEntry& e = precomp[i];
        if (e.kind == 1 && !e.text) e.step = data_step(program[i], precomp[i + 1], i + 1 < n);
    }
    // Pairs last: they look at the steps of the entries after them, which
    // keep theirs.
    for (int32_t i = 0; i < n; ++i) precomp[i].step = paired_step(precomp, i, n);
    for (int32_t i = 0; i + 1 < n; ++i) precomp[i].step = dup_test_step(precomp[i], precomp[i + 1]);
    precomp[n].step = STEP_END;
    precomp_ready = 1;
}

int peephole_optimize(Cube* prog, int length) {
    if (length < 2) return length;
    Peephole(prog, length).run();
    return length;
}
