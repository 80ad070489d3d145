// Data and return stack operations.
#include "vm/runtime/stacks.h"

#include <cstdio>

void note_stack_overflow() {
    ++stack_overflow_count;
    // The count is already raised here, so 1 means the first refusal.
    if (stack_overflow_count == 1) print_stacktrace("스택 넘침");
}

void rpush(int32_t return_pc) {
    if (rsp > RSTACK_MAX - 1) {
        std::fprintf(stderr, "[3진VM/TritVM] 리턴스택 넘침 (return stack overflow) (%d)\n", rsp);
        // rsp stays unchanged, which tells run_subroutine to skip the callee.
        return;
    }
    rstack[rsp++] = return_pc;
}
