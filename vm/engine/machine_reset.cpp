/*
 * Resets the core, interpreter and quantum state in turn, then runs the registered resets in
 * registration order.
 */
#include "vm/engine/machine_reset.h"

#include "core/memory.h"
#include "services/quantum/quantum_state.h"
#include "vm/engine/interp.h"

namespace {
// Constant-initialised to null, so static constructors in other sources can register before this
// one's run.
void (*upper_resets[4])() = {};
}  // namespace

void machine_reset_register(void (*reset)()) {
    for (auto& r : upper_resets) {
        if (r == reset) return;
        if (r == nullptr) {
            r = reset;
            return;
        }
    }
}

void machine_reset() {
    core_test_reset();
    mem_init();
    vm_reset();
    quantum_reset();
    for (auto* r : upper_resets)
        if (r != nullptr) r();
}
