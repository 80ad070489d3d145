// Definitions of the run-state globals, and the data stack's registration as
// a root range of the string collector (its live entries keep strings alive).
#include "vm/runtime/vm_state.h"

#include <cstring>

#include "core/memory.h"

Cube* program = nullptr;
int32_t prog_len = 0;
int32_t pc = 0;
int32_t running = 0;
uint64_t total_ops_executed = 0;

Cube stack[STACK_MAX];
int32_t sp = 0;
uint64_t stack_overflow_count = 0;

int32_t rstack[RSTACK_MAX];
int32_t rsp = 0;

CallFrame callstack[CALLSTACK_MAX];
int32_t callstack_depth = 0;

int32_t trace_mode = 0;
int32_t profile_mode = 0;
uint64_t opcode_counts[PROFILED_OPCODES];

int32_t three_layer_mode = 0;
int32_t window_mode = 0;
int32_t compositor_mode = 0;
int32_t debug_mode = 0;
int32_t breakpoints[BREAKPOINT_MAX];
int32_t bp_count = 0;

void run_state_reset() {
    prog_len = 0;
    pc = 0;
    running = 0;
    total_ops_executed = 0;
    sp = 0;
    stack_overflow_count = 0;
    rsp = 0;
    callstack_depth = 0;
    trace_mode = 0;
    profile_mode = 0;
    std::memset(opcode_counts, 0, sizeof opcode_counts);
    three_layer_mode = 0;
    window_mode = 0;
    compositor_mode = 0;
    debug_mode = 0;
    bp_count = 0;
}

namespace {
struct StackRootRegistration {
    StackRootRegistration() { gc_root_add(stack, &sp); }
};
const StackRootRegistration stack_root_registration;
}  // namespace
