// Triple modular redundancy: running a subroutine three times and voting on
// its result, voting on and checking three values, repairing three copies of
// a memory region.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/large_data.h"
#include "core/memory.h"
#include "core/trits.h"
#include "vm/engine/interp.h"
#include "vm/engine/operands.h"
#include "vm/engine/records.h"
#include "vm/isa/isa.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

// 1 when all 24 confidence trits say "all three agreed", -1 when some trit had
// no majority, else 0.
int32_t vote_status(const Cube& confidence) {
    int32_t status = 1;
    for (int i = 0; i < 24; ++i) {
        if (confidence.t[i] < 0) return -1;
        if (confidence.t[i] == 0) status = 0;
    }
    return status;
}

// TMR_VOTE (a b c -> value status).
void op_tmr_vote() {
    Cube a, b, c, out[2];
    pop(&c);
    pop(&b);
    pop(&a);
    tmr_vote_cube(out, &a, &b, &c);
    push(&out[0]);
    push_int(vote_status(out[1]));
}

// TMR_CHECK (a b c -> status).
void op_tmr_check() {
    Cube a, b, c;
    pop(&c);
    pop(&b);
    pop(&a);
    int ab = 0, ac = 0, all = 0;
    for (int i = 0; i < 24; ++i) {
        ab += a.t[i] == b.t[i];
        ac += a.t[i] == c.t[i];
        all += a.t[i] == b.t[i] && a.t[i] == c.t[i];
    }
    push_int(all == 24 ? 1 : (ab > 11 || ac > 11) ? 0 : -1);
}

// TMR_SCRUB (A B C -> repaired). The region length is cell A's value when it
// is 1..729, else 6. A cell position is repaired when any copy differs from
// the repaired cube: the voted trits with copy A's tag bytes. (Comparing with
// the bare vote, which always carries integer tags, would count a region of
// non-integer cells as damaged on every pass.)
void op_tmr_scrub() {
    const int64_t c = pop_int();
    const int64_t b = pop_int();
    const int64_t a = pop_int();
    int32_t n = 6;
    if (mem_valid(a)) {
        const int32_t v = cube_to_int(mem_at(a));
        if (v >= 1 && v <= 729) n = v;
    }
    int32_t repaired = 0;
    for (int64_t k = 0; k < n; ++k) {
        if (!mem_valid(a + k) || !mem_valid(b + k) || !mem_valid(c + k)) continue;
        Cube* ca = mem_at(a + k);
        Cube* cb = mem_at(b + k);
        Cube* cc = mem_at(c + k);
        Cube vote[2];
        tmr_vote_cube(vote, ca, cb, cc);
        Cube fixed = vote[0];
        fixed.layer = ca->layer;
        fixed.type = ca->type;
        fixed.kind = ca->kind;
        if (std::memcmp(ca, &fixed, sizeof fixed) == 0 && std::memcmp(cb, &fixed, sizeof fixed) == 0 &&
            std::memcmp(cc, &fixed, sizeof fixed) == 0)
            continue;
        *ca = fixed;
        *cb = fixed;
        *cc = fixed;
        ++repaired;
    }
    push_int(repaired);
}

// ---- TMR_EXEC ---------------------------------------------------------------
//
// Each run restores the machine as it was at the call, pushes a return index,
// jumps to the target and steps the program itself until the target returns.
// Every stepped cube is decoded as an instruction, data cubes included.
//
// Nesting: each step goes through exec_nested, the interpreter's one
// re-entry guard shared with EVAL, MACRO and the per-element opcodes, so a
// subroutine that runs TMR_EXEC on itself is bounded by that guard. Before a
// level starts it probes the guard (below); a refused level prints the
// guard's diagnostic (at most three times a program run), does nothing, and
// ends the stepping of every enclosing run, so the whole redundant execution
// unwinds at once. One step
// counter serves all levels: a run also stops when any enclosing run has used
// its RUN_STEPS, so an outermost call costs at most 3 * RUN_STEPS steps.

constexpr uint64_t RUN_STEPS = 100000;
constexpr int32_t SAVED_CUBES = 27;
constexpr int32_t SLOT_CUBES = SAVED_CUBES + 3;  // saved stack top, three results
constexpr int32_t MAX_LEVELS = NESTED_EXEC_LIMIT + 1;

// The saved stack tops and the results of every level in progress, registered
// once as a root of the string collector: a collection during a run renumbers
// the handles held here instead of leaving them stale.
VANTEL_LARGE_ZERO Cube tmr_roots[MAX_LEVELS * SLOT_CUBES];
int32_t tmr_root_live = 0;
bool tmr_roots_registered = false;

int32_t tmr_level = 0;               // levels in progress
uint64_t tmr_steps = 0;              // steps of all levels so far
uint64_t tmr_deadline = UINT64_MAX;  // the nearest end of an enclosing run
bool tmr_abandoned = false;          // a level was refused: unwind every run
bool tmr_probing = false;

// Whether one more level may start. The probe runs TMR_EXEC itself through
// exec_nested with tracing and profiling off; its handler only clears the
// probe flag, so a flag still set means the guard refused (and has printed
// its diagnostic).
bool level_allowed() {
    if (tmr_level >= MAX_LEVELS) {
        nested_refuse(OP_TMR_EXEC);
        return false;
    }
    const int32_t saved_trace = trace_mode;
    const int32_t saved_profile = profile_mode;
    trace_mode = 0;
    profile_mode = 0;
    tmr_probing = true;
    exec_nested(OP_TMR_EXEC);
    trace_mode = saved_trace;
    profile_mode = saved_profile;
    const bool allowed = !tmr_probing;
    tmr_probing = false;
    return allowed;
}

// The machine state a run starts from and the caller gets back.
struct Saved {
    int32_t pc, sp, rsp, fsp, frame_ptr, mem_count;
    int32_t n_stack, n_rstack;
    Cube* stack_top;  // n_stack cubes in tmr_roots, deepest first
    int32_t rstack_top[SAVED_CUBES];
};

void save(Saved& s, Cube* slot) {
    s.pc = pc;
    s.sp = sp;
    s.rsp = rsp;
    s.fsp = fsp;
    s.frame_ptr = frame_ptr;
    s.mem_count = mem_count;
    s.n_stack = std::min(sp, SAVED_CUBES);
    s.n_rstack = std::min(rsp, SAVED_CUBES);
    s.stack_top = slot;
    std::memcpy(slot, stack + (sp - s.n_stack), static_cast<size_t>(s.n_stack) * sizeof(Cube));
    std::memcpy(s.rstack_top, rstack + (rsp - s.n_rstack), static_cast<size_t>(s.n_rstack) * sizeof(int32_t));
}

void restore(const Saved& s) {
    pc = s.pc;
    sp = s.sp;
    rsp = s.rsp;
    fsp = s.fsp;
    frame_ptr = s.frame_ptr;
    mem_count = s.mem_count;
    std::memcpy(stack + (sp - s.n_stack), s.stack_top, static_cast<size_t>(s.n_stack) * sizeof(Cube));
    std::memcpy(rstack + (rsp - s.n_rstack), s.rstack_top, static_cast<size_t>(s.n_rstack) * sizeof(int32_t));
}

// One run from the saved state; the top of the stack afterwards goes to *result.
void run_once(const Saved& s, int32_t target, Cube* result) {
    restore(s);
    rpush(pc);
    const int32_t level_rsp = rsp;
    if (callstack_depth < CALLSTACK_MAX) callstack[callstack_depth++] = CallFrame{pc, target, frame_ptr};
    pc = target;
    const uint64_t outer_deadline = tmr_deadline;
    tmr_deadline = std::min(outer_deadline, tmr_steps + RUN_STEPS);
    while (running && !tmr_abandoned && !NestedRun::stopped() && rsp >= level_rsp && pc >= 0 && pc < prog_len &&
           tmr_steps < tmr_deadline) {
        const Cube& c = program[pc];
        ++pc;
        ++tmr_steps;
        exec_nested(cube_to_opcode(c.t[0], c.t[1], c.t[2], c.t[3], c.t[4], c.t[5]));
    }
    tmr_deadline = outer_deadline;
    if (sp > 0) *result = stack[sp - 1];
    else int_to_cube(result, 0);
}

void op_tmr_exec() {
    if (tmr_probing) {  // the guard let the probe through
        tmr_probing = false;
        return;
    }
    const int32_t target = pop_int();
    if (!level_allowed()) {
        if (tmr_level > 0) tmr_abandoned = true;
        return;
    }
    if (!tmr_roots_registered) {
        gc_root_add(tmr_roots, &tmr_root_live);
        tmr_roots_registered = true;
    }
    Cube* slot = tmr_roots + static_cast<ptrdiff_t>(tmr_level) * SLOT_CUBES;
    std::memset(slot, 0, SLOT_CUBES * sizeof(Cube));
    ++tmr_level;
    tmr_root_live = tmr_level * SLOT_CUBES;

    const NestedRun nesting;
    Saved s;
    save(s, slot);
    Cube* results = slot + SAVED_CUBES;
    for (int run = 0; run < 3; ++run) run_once(s, target, &results[run]);

    Cube vote[2];
    tmr_vote_cube(vote, &results[0], &results[1], &results[2]);
    restore(s);
    --tmr_level;
    tmr_root_live = tmr_level * SLOT_CUBES;
    if (tmr_level == 0) tmr_abandoned = false;
    push(&vote[0]);
    push_int(vote_status(vote[1]));
}

}  // namespace

VANTEL_FAMILY_PART(mem, tmr) {
    family.add(OP_TMR_EXEC, op_tmr_exec);
    family.add(OP_TMR_VOTE, op_tmr_vote);
    family.add(OP_TMR_CHECK, op_tmr_check);
    family.add(OP_TMR_SCRUB, op_tmr_scrub);
}
