#include "tests/vm/runtime/opcode_probe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "core/strpool.h"
#include "vm/engine/interp.h"
#include "vm/runtime/stacks.h"

namespace {

constexpr uintptr_t kPage = 4096;

// Pages of cells written in one run: where each lies and its bytes as the
// first write found them (no copy for a page of zeros, as most are). Kept
// in mappings made before the handler runs: the fault handler only fills
// them.
constexpr size_t kMaxWrittenPages = size_t{1} << 21;  // all of the cell memory
constexpr size_t kMaxCopiedPages = 4096;
struct WrittenPage {
    uintptr_t page;
    int32_t copy;  // index into the copies, -1: the page held only zeros
};
WrittenPage* written_pages = nullptr;
uint8_t* page_copies = nullptr;

// The guarded ranges and what the faults found, for the signal handler.
struct Guard {
    uintptr_t stack_lo = 0, stack_hi = 0;  // protected entries
    uintptr_t cells_lo = 0, cells_hi = 0;  // protected cells (empty when open)
    int32_t sp_before = 0;
    volatile int32_t deepest = 0;
    volatile bool cell_read = false, cell_written = false;
    bool record_writes = false;  // cells open: keep each page's bytes at its first write
    size_t pages = 0, copies = 0;
    bool overflow = false;
} guard;

bool all_zero(const uint8_t* p, size_t n) {
    for (size_t k = 0; k < n; ++k)
        if (p[k] != 0) return false;
    return true;
}

// A write to page: keep its bytes as they are now. False when there is no
// room left to keep them (the run's writes are then not all known).
bool keep_page(uintptr_t page) {
    if (guard.pages == kMaxWrittenPages) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(page);
    int32_t copy = -1;
    if (!all_zero(bytes, kPage)) {
        if (guard.copies == kMaxCopiedPages) return false;
        copy = static_cast<int32_t>(guard.copies++);
        std::memcpy(page_copies + static_cast<size_t>(copy) * kPage, bytes, kPage);
    }
    written_pages[guard.pages++] = WrittenPage{page, copy};
    return true;
}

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
        if (write_fault(context)) {
            guard.cell_written = true;
            if (guard.record_writes && !keep_page(page_of(a))) guard.overflow = true;
        } else {
            guard.cell_read = true;
        }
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

namespace {

void* map_bytes(size_t n) {
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// Appends cell to the runs, joining it to the last one when they meet.
void add_cell(std::vector<CellRun>& runs, int64_t cell) {
    if (!runs.empty() && cell <= runs.back().last + 1) {
        runs.back().last = std::max(runs.back().last, cell);
        return;
    }
    runs.push_back(CellRun{cell, cell});
}

// The cells whose bytes differ from what each written page held at its
// first write, as runs, lowest first.
std::vector<CellRun> changed_cells() {
    std::sort(written_pages, written_pages + guard.pages,
              [](const WrittenPage& x, const WrittenPage& y) { return x.page < y.page; });
    static const uint8_t zeros[kPage] = {};
    std::vector<CellRun> runs;
    for (size_t i = 0; i < guard.pages; ++i) {
        const WrittenPage& w = written_pages[i];
        const auto* now = reinterpret_cast<const uint8_t*>(w.page);
        const uint8_t* then = w.copy < 0 ? zeros : page_copies + static_cast<size_t>(w.copy) * kPage;
        for (uintptr_t k = 0; k < kPage; k += 64) {
            if (std::memcmp(now + k, then + k, 64) == 0) continue;
            for (uintptr_t b = k; b < k + 64; ++b)
                if (now[b] != then[b])
                    add_cell(runs, static_cast<int64_t>((w.page + b - guard.cells_lo) / sizeof(Cube)));
        }
    }
    return runs;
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
    if (memory != nullptr) {
        guard.cells_lo = reinterpret_cast<uintptr_t>(memory);
        guard.cells_hi = page_of(guard.cells_lo + static_cast<uintptr_t>(MEM_MAX) * sizeof(Cube) + kPage - 1);
    }
    guard.record_writes = setup.cells == CellGuard::open;
    if (guard.record_writes && written_pages == nullptr) {
        written_pages = static_cast<WrittenPage*>(map_bytes(kMaxWrittenPages * sizeof(WrittenPage)));
        page_copies = static_cast<uint8_t*>(map_bytes(kMaxCopiedPages * kPage));
        EXPECT_TRUE(written_pages != nullptr && page_copies != nullptr);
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
    protect(guard.cells_lo, guard.cells_hi, setup.cells == CellGuard::closed ? PROT_NONE : PROT_READ);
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
    if (guard.record_writes) {
        r.written = changed_cells();
        r.written_overflow = guard.overflow;
        r.regions_noted.assign(mem_written, mem_written + MEM_REGIONS);
    }
    return r;
}
