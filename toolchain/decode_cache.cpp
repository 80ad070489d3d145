// Decode cache and peephole pass.
#include "toolchain/decode_cache.h"

#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "toolchain/runtime/vm_state.h"
#include "vm/isa.h"

PrecompEntry* precomp = nullptr;
int32_t precomp_ready = 0;

namespace {

size_t precomp_bytes = 0;

constexpr int32_t OP_NOP = 0;
constexpr int32_t OP_POP = 3;
constexpr int32_t OP_DUP = 4;
constexpr int32_t OP_SWAP = 5;
constexpr int32_t OP_LOAD = 8;
constexpr int32_t OP_MUL = 83;
constexpr int32_t OP_NEG = 86;

int32_t decode_op(const Cube& c) {
    return cube_to_opcode(c.t[0], c.t[1], c.t[2], c.t[3], c.t[4], c.t[5]);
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
            int32_t v = cube_to_int(&p_[i - 1]);
            if (v == 1 && untargeted(i, i)) {  // x 1 MUL: the 1 and the MUL go
                remove(i - 1);
                remove(i);
                return 1;
            }
            if (v == 0 && i >= 2 && data(i - 2) && untargeted(i - 1, i)) {  // x 0 MUL: 0 stays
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

void release_cache() {
    if (precomp) munmap(precomp, precomp_bytes);
    precomp = nullptr;
    precomp_bytes = 0;
    precomp_ready = 0;
}

}  // namespace

void precompile_program() {
    release_cache();
    int32_t n = prog_len > 0 ? prog_len : 0;
    size_t bytes = (static_cast<size_t>(n) + 1) * sizeof(PrecompEntry);
    // Mapped rather than allocated: a full program array needs a gigabyte of
    // entries, and fresh anonymous pages are already zero. Every entry is
    // written at once, so the pages are populated in one go rather than
    // faulted in one by one.
    void* mem = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mem == MAP_FAILED) return;
    precomp = static_cast<PrecompEntry*>(mem);
    precomp_bytes = bytes;
    for (int32_t i = 0; i < n; ++i) {
        const Cube& c = program[i];
        PrecompEntry& e = precomp[i];
        e.kind = c.kind;
        e.text = c.layer == 1 ? 1 : 0;
        e.opcode = c.kind == 0 ? static_cast<int16_t>(decode_op(c)) : static_cast<int16_t>(-1);
        e.value = c.kind == 1 ? cube_to_int(&c) : 0;
    }
    precomp_ready = 1;
}

int peephole_optimize(Cube* prog, int length) {
    if (length < 2) return length;
    Peephole(prog, length).run();
    return length;
}
