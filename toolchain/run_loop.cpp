// The run loop. Both paths treat a cube alike: a text-layer cube never runs
// and is skipped before any fusion, and a data cube fuses only with a
// following LOAD or STORE that would itself run, so tracing a program never
// changes what it computes.
#include "toolchain/run_loop.h"

#include <cstdio>

#include "core/memory.h"
#include "core/strpool.h"
#include "toolchain/decode_cache.h"
#include "toolchain/runtime/stacks.h"
#include "toolchain/runtime/vm_state.h"
#include "vm/interp.h"
#include "vm/isa.h"

namespace {

constexpr int32_t OP_PUSH = 2;
constexpr int32_t OP_STORE = 7;
constexpr int32_t OP_LOAD = 8;
constexpr int32_t OP_BREAKPOINT = 594;

// Runs data cube value v fused with the LOAD or STORE after it, when that is
// possible. Returns false when no fusion took place (STORE on an empty stack).
inline bool fuse(int32_t op, int32_t v) {
    if (op == OP_LOAD) {
        push(mem_at(v));
        return true;
    }
    if (sp <= 0) return false;
    Cube* cell = mem_at(v);
    pop(cell);
    return true;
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

void run_fast() {
    const PrecompEntry* cache = precomp;
    const uint32_t len = static_cast<uint32_t>(prog_len);
    while (static_cast<uint32_t>(pc) < len) {
        int32_t i = pc;
        ++total_ops_executed;
        pc = i + 1;
        const PrecompEntry& e = cache[i];
        if (e.text) {
            // a text-layer cube never runs
        } else if (e.kind == 1) {
            const PrecompEntry& next = cache[i + 1];
            if (static_cast<uint32_t>(i) + 1 < len && next.kind == 0 && !next.text &&
                (next.opcode == OP_LOAD || next.opcode == OP_STORE) && fuse(next.opcode, e.value)) {
                pc = i + 2;
                ++total_ops_executed;
            } else {
                push(&program[i]);
            }
        } else if (e.kind == 0) {
            exec_opcode(e.opcode);
        }
        if (!running) break;
    }
}

bool at_breakpoint(int32_t i) {
    for (int32_t k = 0; k < bp_count && k < BREAKPOINT_MAX; ++k)
        if (breakpoints[k] == i) return true;
    return false;
}

void trace_data(int32_t i, const Cube& c) {
    int32_t v = cube_to_int(&c);
    if (value_is_live_string(v)) {
        int32_t n = str_len(v);
        fprintf(stderr, "[%03d] DATA  \"%.*s\"\n", i, n < 30 ? n : 30, str_ptr(v));
    } else {
        fprintf(stderr, "[%03d] DATA  %d%s\n", i, v, c.type == -1 ? " :셀" : "");
    }
}

void trace_instruction(int32_t i, int32_t op) {
    fprintf(stderr, "[%03d] %-12s", i, opcode_name(op));
    bool shows_target = op == 7 || op == 8 || op == 243 || op == 244 || op == 245 || op == 247;
    if (shows_target && sp > 0) fprintf(stderr, " [%d]", cube_to_int(&stack[sp - 1]));
    fputc('\n', stderr);
}

void run_slow() {
    while (static_cast<uint32_t>(pc) < static_cast<uint32_t>(prog_len)) {
        int32_t i = pc;
        ++total_ops_executed;
        pc = i + 1;
        if (debug_mode && bp_count > 0 && at_breakpoint(i)) exec_opcode(OP_BREAKPOINT);
        const Cube& c = program[i];
        if (c.layer == 1) {
            if (trace_mode) fprintf(stderr, "[%03d] T-LAYER   (자연어, skip)\n", i);
        } else if (c.kind == 1) {
            int32_t next = fusable_next(i + 1);
            if (next >= 0 && fuse(next, cube_to_int(&c))) {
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
            exec_opcode(op);
        }
        if (!running) break;
    }
}

}  // namespace

void execute() {
    pc = 0;
    running = 1;
    if (precomp_ready && precomp != nullptr && !trace_mode && !debug_mode) {
        run_fast();
    } else {
        run_slow();
    }
    if (pc < 0) fprintf(stderr, "[3진VM/TritVM] pc 음수 이탈 감지 — 정지 (pc=%d)\n", pc);
}
