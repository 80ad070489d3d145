#include "tests/vm/machine_reset.h"

#include "core/memory.h"
#include "vm/interp.h"
#include "vm/runtime/vm_state.h"

void reset_machine() {
    core_test_reset();
    mem_init();
    vm_reset();
    running = 1;  // as the run loop has it when a handler runs
}
