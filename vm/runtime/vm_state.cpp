// The run state, and the data stack's registration as a root range of the
// string collector (its live entries keep strings alive).
#include "vm/runtime/vm_state.h"

#include "core/memory.h"

RunState g_run;

void run_state_reset() { g_run.counters = RunState::Counters{}; }

namespace {
struct StackRootRegistration {
    StackRootRegistration() { gc_root_add(stack, &sp); }
};
const StackRootRegistration stack_root_registration;
}  // namespace
