#include "tests/vm/machine_reset.h"

#include "vm/engine/machine_reset.h"
#include "vm/runtime/vm_state.h"

void reset_machine() {
    machine_reset();
    running = 1;  // as the run loop has it when a handler runs
}
