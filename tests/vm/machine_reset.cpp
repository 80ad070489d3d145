#include "tests/vm/machine_reset.h"

#include <cstring>

#include "core/memory.h"
#include "vm/file_table.h"
#include "vm/interp.h"
#include "vm/records.h"
#include "vm/runtime/stacks.h"
#include "vm/runtime/vm_state.h"

void reset_machine() {
    core_test_reset();
    mem_init();
    sp = 0;
    rsp = 0;
    callstack_depth = 0;
    tsp = 0;
    fsp = 0;
    trace_mode = 0;
    profile_mode = 0;
    debug_mode = 0;
    bp_count = 0;
    three_layer_mode = 0;
    std::memset(opcode_counts, 0, sizeof opcode_counts);
    total_ops_executed = 0;
    stack_overflow_count = 0;
    nested_reset();
    pc = 0;
    running = 1;
    // Streams a previous run left open are closed, not inherited.
    for (int idx = 2; idx < VM_FILE_MAX; ++idx) file_handle_close(idx);
    file_handles_init();
}
