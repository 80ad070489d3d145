#include "tests/vm/runtime/opcode_probe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstring>

#include "core/memory.h"
#include "core/strpool.h"
#include "vm/engine/interp.h"
#include "vm/runtime/stacks.h"

namespace {

constexpr uintptr_t kPage = 4096;

// The guarded ranges and what the faults found, for the signal handler.
struct Guard {
    uintptr_t stack_lo = 0, stack_hi = 0;  // protected entries
    uintptr_t cells_lo = 0, cells_hi = 0;  // protected cells (empty when open)
    int32_t sp_before = 0;
    volatile int32_t deepest = 0;
    volatile bool cell_read = false, cell_written = false;
} guard;

uintptr_t page_of(uintptr_t a) { return a & ~(kPage - 1); }

bool write_fault(void* context) {
#if defined(__x86_64__)
    // Bit 1 of the page fault's error code: the access was a write.
    return (static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
    (void)context;
    return true;
#endif
}

void on_fault(int, siginfo_t* info, void* context) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(info->si_addr);
    if (a >= guard.stack_lo && a < guard.stack_hi) {
        const auto index = static_cast<int32_t>((a - reinterpret_cast<uintptr_t>(&stack[0])) / sizeof(Cube));
        if (guard.sp_before - index > guard.deepest) guard.deepest = guard.sp_before - index;
    } else if (a >= guard.cells_lo && a < guard.cells_hi) {
        if (write_fault(context)) guard.cell_written = true;
        else guard.cell_read = true;
    } else {
        // No fault of ours: crash as the access would have.
        signal(SIGSEGV, SIG_DFL);
        return;
    }
    mprotect(reinterpret_cast<void*>(page_of(a)), kPage, PROT_READ | PROT_WRITE);
}

void protect(uintptr_t lo, uintptr_t hi, int prot) {
    if (hi > lo) {
        EXPECT_EQ(mprotect(reinterpret_cast<void*>(lo), hi - lo, prot), 0);
    }
}

}  // namespace

int32_t probe_boundary(int32_t floor) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(&stack[0]);
    for (int32_t k = floor; k < STACK_MAX; ++k)
        if ((base + static_cast<uintptr_t>(k) * sizeof(Cube)) % kPage == 0) return k;
    return -1;
}

ProbeResult probe_opcode(int32_t op, const ProbeSetup& setup) {
    ProbeResult r;
    // The entries under the open ones: a boundary far enough up that a
    // handler reading deep still meets protected pages first.
    const int32_t boundary = probe_boundary(1024);
    const auto n = static_cast<int32_t>(setup.operands.size());
    sp = boundary + setup.open_depth;
    for (int32_t k = 0; k < sp - n; ++k) int_to_cube(&stack[k], 5);
    for (int32_t k = 0; k < n; ++k) stack[sp - n + k] = setup.operands[static_cast<size_t>(k)];
    r.sp_before = sp;
    const int32_t strings_before = str_count;

    guard = Guard{};
    guard.sp_before = sp;
    guard.stack_hi = reinterpret_cast<uintptr_t>(&stack[boundary]);
    guard.stack_lo = page_of(reinterpret_cast<uintptr_t>(&stack[0])) + kPage;
    if (setup.cells != CellGuard::open && memory != nullptr) {
        guard.cells_lo = reinterpret_cast<uintptr_t>(memory);
        guard.cells_hi = page_of(guard.cells_lo + static_cast<uintptr_t>(MEM_MAX) * sizeof(Cube) + kPage - 1);
    }
    struct sigaction action {};
    struct sigaction before {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &before);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    protect(guard.stack_lo, guard.stack_hi, PROT_NONE);
    protect(guard.cells_lo, guard.cells_hi, setup.cells == CellGuard::read_only ? PROT_READ : PROT_NONE);
    exec_opcode(op);
    protect(guard.stack_lo, guard.stack_hi, PROT_READ | PROT_WRITE);
    protect(guard.cells_lo, guard.cells_hi, PROT_READ | PROT_WRITE);
    r.printed = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    sigaction(SIGSEGV, &before, nullptr);

    r.deepest = guard.deepest;
    r.cell_read = guard.cell_read;
    r.cell_written = guard.cell_written;
    r.strings_made = str_count - strings_before;
    r.reported = r.printed.find("3진VM 에러") != std::string::npos;
    r.sp_after = sp;
    return r;
}
