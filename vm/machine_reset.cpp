/*
 * Resets the core test state, memory, VM and quantum state, in that order.
 */
#include "vm/machine_reset.h"

#include "core/memory.h"
#include "services/quantum/quantum_state.h"
#include "vm/interp.h"

void machine_reset() {
    core_test_reset();
    mem_init();
    vm_reset();
    quantum_reset();
}
